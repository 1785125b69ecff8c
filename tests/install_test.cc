// Installing: the install tree and the Debian package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.h"

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of the gzip file at `path`, uncompressed.
std::string gunzipped(const fs::path &path) {
  Result run = run_command({"gzip", "-dc", path.string()}, "");
  EXPECT_EQ(run.status, 0) << path << ": " << run.err;
  return run.out;
}

// Checks that `root` + `prefix` holds the installed files, and that the
// program there draws.
void expect_installed(const fs::path &root, const std::string &prefix) {
  const fs::path base = root / fs::path(prefix).relative_path();
  const fs::path program = base / "bin/clockface";
  const fs::path doc = base / "share/doc/clockface";
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(gunzipped(base / "share/man/man1/clockface.1.gz"),
            contents(fs::path(SOURCE_DIR) / "man/clockface.1"));
  EXPECT_EQ(contents(doc / "README.md"),
            contents(fs::path(SOURCE_DIR) / "README.md"));
  const std::string copyright = contents(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: ", 0), 0u) << copyright;
  EXPECT_NE(copyright.find("\nCopyright: 2026 The clockface authors\n"
                           "License: Expat\n Permission is hereby granted"),
            std::string::npos)
      << copyright;
  EXPECT_EQ(gunzipped(doc / "changelog.gz")
                .rfind("clockface (" PROJECT_VERSION ") unstable;", 0),
            0u);

  EXPECT_TRUE(
      ran(run_command({program.string()}, "12:34\n"), output_of({"1234"})));
}

std::function<void()> with_destdir(const std::string &dir) {
  return [dir] { setenv("DESTDIR", dir.c_str(), 1); };
}

} // namespace

TEST(Install, HonoursPrefixAndDestdir) {
  TempDir root;
  Result run = run_command(
      {CMAKE_COMMAND, "--install", BINARY_DIR, "--prefix", "/opt/clockface"},
      "", 120, with_destdir(root.path));
  ASSERT_EQ(run.status, 0) << said(run);
  expect_installed(root.path, "/opt/clockface");
}

TEST(Install, HonoursPrefixGivenAtConfigure) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  const std::string root = scratch.path + "/root";
  Result configure =
      run_command({CMAKE_COMMAND, "-S", SOURCE_DIR, "-B", build,
                   "-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=/usr"},
                  "", 300);
  ASSERT_EQ(configure.status, 0) << said(configure);
  Result compile = run_command({CMAKE_COMMAND, "--build", build}, "", 300);
  ASSERT_EQ(compile.status, 0) << said(compile);
  Result install = run_command({CMAKE_COMMAND, "--install", build}, "", 120,
                               with_destdir(root));
  ASSERT_EQ(install.status, 0) << said(install);
  expect_installed(root, "/usr");
}

TEST(Package, DebianPackageHoldsAWorkingProgram) {
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir scratch;
  Result pack =
      run_command({CPACK_COMMAND, "--config", BINARY_DIR "/CPackConfig.cmake",
                   "-G", "DEB", "-B", scratch.path},
                  "", 300);
  ASSERT_EQ(pack.status, 0) << said(pack);

  std::string deb;
  for (const auto &entry : fs::directory_iterator(scratch.path))
    if (entry.path().extension() == ".deb")
      deb = entry.path().string();
  ASSERT_FALSE(deb.empty()) << "no .deb made";

  Result fields = run_command(
      {DPKG_DEB, "--field", deb, "Package", "Version", "Section"}, "");
  EXPECT_EQ(fields.out, "Package: clockface\nVersion: " PROJECT_VERSION
                        "\nSection: utils\n");

  Result listing = run_command({DPKG_DEB, "--contents", deb}, "");
  for (const char *file :
       {"./usr/bin/clockface", "./usr/share/man/man1/clockface.1.gz",
        "./usr/share/doc/clockface/README.md",
        "./usr/share/doc/clockface/copyright",
        "./usr/share/doc/clockface/changelog.gz"})
    EXPECT_NE(listing.out.find(file), std::string::npos) << file;

  const std::string root = scratch.path + "/root";
  Result unpack = run_command({DPKG_DEB, "-x", deb, root}, "");
  ASSERT_EQ(unpack.status, 0) << said(unpack);
  expect_installed(root, "/usr");
}
