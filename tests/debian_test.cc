// The Debian package: what it holds, its dates and modes under any umask,
// and lintian's verdict. The packages are made from one tree of the tests'
// own, so that this build tree is left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// Checks the unpacked package in `root`, made from the tree `build`: what
// the tree lists in deb-files, with the docs in Debian's forms.
void expect_packaged(const fs::path &root, const std::string &build) {
  const fs::path base = root / "usr";
  ASSERT_EQ(files_below(root), installed_below(build, "deb-files", "/usr"));
  expect_program_and_manual(base.string());
  const fs::path doc = base / "share/doc/clockface";
  expect_installed_readme((doc / "README.md").string());
  const std::string copyright = contents(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: ", 0), 0u) << copyright;
  EXPECT_NE(copyright.find("\nCopyright: 2026 The clockface authors\n"
                           "License: Expat\n Permission is hereby granted"),
            std::string::npos)
      << copyright;
  EXPECT_EQ(gunzipped(doc / "changelog.gz")
                .rfind("clockface (" PROJECT_VERSION ") unstable;", 0),
            0u);
}

// The Debian architecture this tree's packages are for.
std::string debian_architecture() {
  Result run = run_command({"dpkg", "--print-architecture"}, "");
  return run.out.substr(0, run.out.find('\n'));
}

// An entry of a Debian package: one of its ar members, or a file in its
// control or data archive.
struct Entry {
  std::string name;
  long time;        ///< seconds since 1970
  std::string mode; ///< as ar writes it ("100644") or tar -tv ("drwxr-xr-x")
};

// Every entry of the Debian package at `deb`.
std::vector<Entry> package_entries(const std::string &deb) {
  std::vector<Entry> entries;
  const std::string bytes = contents(deb);
  for (size_t at = 8; at + 60 <= bytes.size();) {
    const std::string header = bytes.substr(at, 60);
    std::istringstream mode(header.substr(40, 8));
    entries.push_back({"member " + header.substr(0, 16),
                       std::stol(header.substr(16, 12)), ""});
    mode >> entries.back().mode;
    at += 60 + std::stoul(header.substr(48, 10));
    at += at % 2;
  }
  for (const char *part : {"--ctrl-tarfile", "--fsys-tarfile"}) {
    Result tarfile = run_command({DPKG_DEB, part, deb}, "");
    EXPECT_EQ(tarfile.status, 0) << all_output(tarfile);
    // tar -tv dates entries in the local time zone: here UTC.
    Result listed = run_command(
        {"env", "TZ=UTC", "tar", "-tv", "--full-time", "-f", "-"}, tarfile.out);
    EXPECT_EQ(listed.status, 0) << all_output(listed);
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      std::tm when{};
      char mode[16], name[512];
      if (std::sscanf(line.c_str(), "%15s %*s %*s %d-%d-%d %d:%d:%d %511s",
                      mode, &when.tm_year, &when.tm_mon, &when.tm_mday,
                      &when.tm_hour, &when.tm_min, &when.tm_sec, name) != 8) {
        ADD_FAILURE() << "cannot read: " << line;
        continue;
      }
      when.tm_year -= 1900;
      when.tm_mon -= 1;
      entries.push_back({name, static_cast<long>(timegm(&when)), mode});
    }
  }
  return entries;
}

} // namespace

/// The packages are made from one tree built as this one is.
class Package : public ::testing::Test {
protected:
  /// Makes the Debian package of that tree in `dir`; its path, or "".
  std::string package_of(const std::string &dir) {
    const std::string built = plain_tree();
    return built.empty() ? "" : make_package(built, dir);
  }
};

TEST_F(Package, DebianPackageHoldsAWorkingProgram) {
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir scratch;
  const std::string deb = package_of(scratch.path);
  ASSERT_FALSE(deb.empty());

  const std::string arch = debian_architecture();
  EXPECT_EQ(fs::path(deb).filename().string(),
            "clockface_" PROJECT_VERSION "_" + arch + ".deb");
  // The maintainer and home page are the build's settings.
  auto fact = [](const std::string &name) {
    return project_fact(plain_tree(), name);
  };
  Result fields =
      run_command({DPKG_DEB, "--field", deb, "Package", "Version", "Section",
                   "Architecture", "Maintainer", "Homepage"},
                  "");
  EXPECT_EQ(fields.out, "Package: clockface\nVersion: " PROJECT_VERSION
                        "\nSection: utils\nArchitecture: " +
                            arch + "\nMaintainer: " + fact("contact") +
                            "\nHomepage: " + fact("url") + "\n");
  const std::string root = scratch.path + "/root";
  Result unpack = run_command({DPKG_DEB, "-x", deb, root}, "");
  ASSERT_EQ(unpack.status, 0) << all_output(unpack);
  expect_packaged(root, plain_tree());
  // Installed-Size, in KiB, as dpkg-gencontrol counts what the package
  // installs: each file and link in whole KiB rounded up, each folder,
  // the top one too, as one.
  std::uintmax_t kib = 1;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink())
      kib += (fs::read_symlink(entry).string().size() + 1023) / 1024;
    else if (entry.is_directory())
      kib += 1;
    else
      kib += (entry.file_size() + 1023) / 1024;
  }
  Result size = run_command({DPKG_DEB, "--field", deb, "Installed-Size"}, "");
  EXPECT_EQ(size.out, std::to_string(kib) + "\n");
}

TEST_F(Package, DatedByTheChangelogUnlessSourceDateEpochSaysOtherwise) {
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  const std::string build = plain_tree();
  ASSERT_FALSE(build.empty());
  TempDir scratch;
  const long newest = changelog_releases().front().epoch;
  // Under umasks that let the group write, or keep the group or everyone
  // out, which must change nothing.
  struct Case {
    std::string setting;
    long epoch;
    const char *umask;
  };
  const Case cases[] = {
      {"SOURCE_DATE_EPOCH", newest, "002"},
      {"SOURCE_DATE_EPOCH=1700000000", 1700000000, "027"},
      {"SOURCE_DATE_EPOCH", newest, "077"},
  };
  int n = 0;
  std::vector<std::string> debs;
  for (const auto &[setting, epoch, umask] : cases) {
    const std::string dir = scratch.path + "/package" + std::to_string(n++);
    Result pack = run_tool(
        {"sh", "-c", std::string("umask ") + umask + " && exec \"$0\" \"$@\"",
         CMAKE_COMMAND, "-DBUILD=" + build, "-DOUT=" + dir, "-P",
         SOURCE_DIR "/packaging/debian/package.cmake"},
        {setting});
    ASSERT_EQ(pack.status, 0) << all_output(pack);
    const std::string deb = dir + "/clockface_" PROJECT_VERSION "_" +
                            debian_architecture() + ".deb";
    const std::vector<Entry> entries = package_entries(deb);
    ASSERT_GT(entries.size(), 10u) << deb;
    for (const Entry &e : entries) {
      EXPECT_EQ(e.time, epoch) << setting << ": " << e.name;
      const std::string mode = e.name.rfind("member ", 0) == 0   ? "100644"
                               : e.name.back() == '/'            ? "drwxr-xr-x"
                               : e.name == "./usr/bin/clockface" ? "-rwxr-xr-x"
                                                                 : "-rw-r--r--";
      EXPECT_EQ(e.mode, mode) << "umask " << umask << ": " << e.name;
    }
    debs.push_back(contents(deb));
  }
  EXPECT_TRUE(debs[0] == debs[2])
      << "packaged under umask 002 and 077, the bytes differ";
}

TEST_F(Package, LintianClean) {
  if (std::string(LINTIAN).empty())
    GTEST_SKIP() << "lintian is not installed";
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "a sanitized build is not one to package";
  TempDir scratch;
  const std::string deb = package_of(scratch.path);
  ASSERT_FALSE(deb.empty());

  // No error or warning tag anywhere. lintian refuses root unless told.
  // lintian leaves a file of its own in $TMPDIR: here the test's.
  Result lint = run_tool({LINTIAN, "--fail-on", "error,warning", "--allow-root",
                          "-I", "--pedantic", deb},
                         {"TMPDIR=" + scratch.path});
  std::printf("%s", all_output(lint).c_str());
  EXPECT_EQ(lint.status, 0) << all_output(lint);

  // The project's own hardened optimised builds leave lintian nothing to say
  // about hardening or stripping, even among the informational tags. Any
  // other build has the hardening its flags give it.
  const std::string type = BUILD_TYPE;
  if ((type != "Release" && type != "RelWithDebInfo" && type != "MinSizeRel") ||
      !CLOCKFACE_HARDEN) {
    std::printf("hardening tags not checked: a %s build%s\n", BUILD_TYPE,
                CLOCKFACE_HARDEN ? "" : " with CLOCKFACE_HARDEN off");
    return;
  }
  for (const char *tag : {"hardening-", "binary-has-unneeded-section"})
    EXPECT_EQ(lint.out.find(tag), std::string::npos) << tag;
}

TEST(DebianCross, APackageOfAnotherArchitectureIsLabelledAndDependsAsIts) {
  // A tree configured with a cross compiler of the table makes that
  // architecture's package: its Architecture, and its Depends from that
  // architecture's C library, not this machine's.
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  const std::string here = debian_architecture();
  const Architecture *other = nullptr;
  const std::vector<Architecture> table = architectures();
  for (const Architecture &arch : table)
    if (arch.debian != here &&
        arch.packages.find("debian") != std::string::npos &&
        run_command({"sh", "-c",
                     "command -v \"$0-g++\" >/dev/null && dpkg-query -W "
                     "\"libc6:$1\" >/dev/null 2>&1",
                     arch.triplet, arch.debian},
                    "")
                .status == 0) {
      other = &arch;
      break;
    }
  if (!other)
    GTEST_SKIP() << "no other architecture of the table has its cross "
                    "compiler and C library installed";
  TempDir scratch;
  std::ofstream(scratch.path + "/toolchain.cmake")
      << "set(CMAKE_CXX_COMPILER " << other->triplet
      << "-g++)\nset(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR "
      << other->machine << ")\n";
  const std::string build = scratch.path + "/build";
  Result made = build_tree(
      build, {"-DBUILD_TESTING=OFF",
              "-DCMAKE_TOOLCHAIN_FILE=" + scratch.path + "/toolchain.cmake"});
  ASSERT_EQ(made.status, 0) << all_output(made);
  const std::string deb = make_package(build, scratch.path + "/package");
  ASSERT_FALSE(deb.empty());
  EXPECT_EQ(fs::path(deb).filename().string(),
            "clockface_" PROJECT_VERSION "_" + other->debian + ".deb");
  Result fields =
      run_command({DPKG_DEB, "--field", deb, "Architecture", "Depends"}, "");
  EXPECT_EQ(fields.out.rfind("Architecture: " + other->debian + "\n", 0), 0u)
      << fields.out;
  EXPECT_NE(fields.out.find("Depends: libc6 (>= 2."), std::string::npos)
      << fields.out;
}
