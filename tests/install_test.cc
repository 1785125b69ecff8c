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

// Checks that `root` + `prefix` holds the three installed files, and that
// the program there draws.
void expect_installed(const fs::path &root, const std::string &prefix) {
  const fs::path base = root / fs::path(prefix).relative_path();
  const fs::path program = base / "bin/clockface";
  ASSERT_TRUE(fs::is_regular_file(program)) << program;
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_EQ(contents(base / "share/man/man1/clockface.1"),
            contents(fs::path(SOURCE_DIR) / "man/clockface.1"));
  EXPECT_EQ(contents(base / "share/doc/clockface/README.md"),
            contents(fs::path(SOURCE_DIR) / "README.md"));

  Result run = run_command({program.string()}, "12:34\n");
  EXPECT_EQ(run.out, output_of({"1234"}));
  EXPECT_EQ(run.status, 1);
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
  ASSERT_EQ(run.status, 0) << run.out;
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
  ASSERT_EQ(configure.status, 0) << configure.out;
  Result compile = run_command({CMAKE_COMMAND, "--build", build}, "", 300);
  ASSERT_EQ(compile.status, 0) << compile.out;
  Result install = run_command({CMAKE_COMMAND, "--install", build}, "", 120,
                               with_destdir(root));
  ASSERT_EQ(install.status, 0) << install.out;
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
  ASSERT_EQ(pack.status, 0) << pack.out;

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
       {"./usr/bin/clockface", "./usr/share/man/man1/clockface.1",
        "./usr/share/doc/clockface/README.md"})
    EXPECT_NE(listing.out.find(file), std::string::npos) << file;

  const std::string root = scratch.path + "/root";
  Result unpack = run_command({DPKG_DEB, "-x", deb, root}, "");
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  expect_installed(root, "/usr");
}
