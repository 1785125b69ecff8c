// Installing and shipping: the install tree, the uninstall, the Debian
// package and the source release. Each test builds, installs and packages
// in a tree of its own, so that this build tree is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::string>;

// The bytes of the gzip file at `path`, uncompressed.
std::string gunzipped(const fs::path &path) {
  Result run = run_command({"gzip", "-dc", path.string()}, "");
  EXPECT_EQ(run.status, 0) << path << ": " << run.err;
  return run.out;
}

// Everything below `dir` but directories, relative to it, sorted.
Files files_below(const fs::path &dir) {
  Files files;
  if (!fs::exists(dir))
    return files;
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory() || entry.is_symlink())
      files.push_back(fs::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

// What an install puts under the prefix, and what the package puts under
// /usr: the program, its manual and docs, in the order files_below gives.
const Files installed = {
    "bin/clockface",
    "share/doc/clockface/CHANGELOG.md",
    "share/doc/clockface/LICENSE",
    "share/doc/clockface/README.md",
    "share/man/man1/clockface.1.gz",
};
const Files packaged = {
    "bin/clockface",
    "share/doc/clockface/README.md",
    "share/doc/clockface/changelog.gz",
    "share/doc/clockface/copyright",
    "share/man/man1/clockface.1.gz",
};

// `files` as relative paths below the root, in the directory `dir`.
Files under(const std::string &dir, const Files &files) {
  Files below;
  for (const std::string &file : files)
    below.push_back((fs::path(dir).relative_path() / file).string());
  return below;
}

// Checks the program under `base` draws and its manual is the source's.
void expect_program_and_manual(const fs::path &base) {
  const fs::path program = base / "bin/clockface";
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(
      ran(run_command({program.string()}, "12:34\n"), output_of({"1234"})));
  EXPECT_EQ(gunzipped(base / "share/man/man1/clockface.1.gz"),
            contents(fs::path(SOURCE_DIR) / "man/clockface.1"));
}

// Checks that `root` + `prefix` holds a plain install and nothing else.
void expect_installed(const fs::path &root, const std::string &prefix) {
  const fs::path base = root / fs::path(prefix).relative_path();
  ASSERT_EQ(files_below(root), under(prefix, installed));
  expect_program_and_manual(base);
  const fs::path doc = base / "share/doc/clockface";
  for (const char *file : {"README.md", "LICENSE", "CHANGELOG.md"})
    EXPECT_EQ(contents(doc / file), contents(fs::path(SOURCE_DIR) / file))
        << file;
}

// Checks the unpacked package in `root`, with its docs in Debian's forms.
void expect_packaged(const fs::path &root) {
  const fs::path base = root / "usr";
  ASSERT_EQ(files_below(root), under("/usr", packaged));
  expect_program_and_manual(base);
  const fs::path doc = base / "share/doc/clockface";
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
}

// Makes the Debian package of the tree `build` in `dir`; its path, or ""
// after a failure.
std::string make_package(const std::string &build, const std::string &dir) {
  Result pack =
      run_tool({CPACK_COMMAND, "--config", build + "/CPackConfig.cmake", "-G",
                "DEB", "-B", dir});
  EXPECT_EQ(pack.status, 0) << said(pack);
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".deb")
      return entry.path().string();
  ADD_FAILURE() << "no .deb made in " << dir;
  return "";
}

// Builds a tree of its own in `dir`/build, set up as this one, and makes
// its Debian package in `dir`, whose path is stored in `deb`.
void build_and_package(const std::string &dir, std::string &deb) {
  const std::string build = dir + "/build";
  Result built = build_tree(build, {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(built.status, 0) << said(built);
  deb = make_package(build, dir);
  ASSERT_FALSE(deb.empty());
}

// The Debian architecture this tree's packages are for.
std::string debian_architecture() {
  Result run = run_command({"dpkg", "--print-architecture"}, "");
  return run.out.substr(0, run.out.find('\n'));
}

// The start of the day of the newest CHANGELOG.md entry, in seconds since
// 1970, read here on its own.
long changelog_epoch() {
  std::istringstream lines(contents(fs::path(SOURCE_DIR) / "CHANGELOG.md"));
  for (std::string line; std::getline(lines, line);) {
    std::tm day{};
    if (line.rfind("## ", 0) == 0 &&
        std::sscanf(line.c_str(), "## %*s (%d-%d-%d)", &day.tm_year,
                    &day.tm_mon, &day.tm_mday) == 3) {
      day.tm_year -= 1900;
      day.tm_mon -= 1;
      return static_cast<long>(timegm(&day));
    }
  }
  ADD_FAILURE() << "CHANGELOG.md has no dated entry";
  return -1;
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
    EXPECT_EQ(tarfile.status, 0) << said(tarfile);
    // tar -tv dates entries in the local time zone: here UTC.
    Result listed = run_command(
        {"env", "TZ=UTC", "tar", "-tv", "--full-time", "-f", "-"}, tarfile.out);
    EXPECT_EQ(listed.status, 0) << said(listed);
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

// The names of the sections of the ELF file at `path`, as readelf lists
// them, one a line.
std::string sections(const std::string &path) {
  Result run = run_command({READELF, "-S", "-W", path}, "");
  EXPECT_EQ(run.status, 0) << said(run);
  return run.out;
}

} // namespace

TEST(Install, HonoursPrefixAndDestdirGivenAtInstall) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result built = build_tree(build, {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(built.status, 0) << said(built);
  const std::string root = scratch.path + "/root";
  Result run = run_tool(
      {CMAKE_COMMAND, "--install", build, "--prefix", "/opt/clockface"},
      {"DESTDIR=" + root});
  ASSERT_EQ(run.status, 0) << said(run);
  expect_installed(root, "/opt/clockface");
}

TEST(Install, HonoursDirectoriesGivenAtConfigureAndStrips) {
  // An absolute program directory, as some distributions give, and a
  // stripped install: the program loses the compiler's notes there too.
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result built =
      build_tree(build, {"-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=/usr",
                         "-DCMAKE_INSTALL_BINDIR=/usr/bin"});
  ASSERT_EQ(built.status, 0) << said(built);
  const std::string root = scratch.path + "/root";
  Result run = run_tool({CMAKE_COMMAND, "--install", build, "--strip"},
                        {"DESTDIR=" + root});
  ASSERT_EQ(run.status, 0) << said(run);
  EXPECT_EQ(run.err, "");
  expect_installed(root, "/usr");
  if (std::string(READELF).empty())
    GTEST_SKIP() << "readelf was not found, so the sections are not checked";
  const std::string listed = sections(root + "/usr/bin/clockface");
  EXPECT_EQ(listed.find(" .comment "), std::string::npos) << listed;
  EXPECT_EQ(listed.find(" .symtab "), std::string::npos) << listed;
}

TEST(Install, AfterBuildingTheProgramAloneIsWholeAndDocsCanBeLeftOut) {
  // The Quick start builds the program alone, with the tests left out.
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result configured = configure_tree(build, {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(configured.status, 0) << said(configured);
  Result built =
      run_tool({CMAKE_COMMAND, "--build", build, "--target", "clockface"});
  ASSERT_EQ(built.status, 0) << said(built);
  Result listed = run_tool({CTEST_COMMAND, "--test-dir", build, "-N"});
  EXPECT_NE(listed.out.find("Total Tests: 0"), std::string::npos) << listed.out;
  EXPECT_FALSE(fs::exists(build + "/tests")) << "the tests were configured";

  const std::string root = scratch.path + "/root";
  Result run = run_tool({CMAKE_COMMAND, "--install", build, "--prefix", "/usr"},
                        {"DESTDIR=" + root});
  ASSERT_EQ(run.status, 0) << said(run);
  expect_installed(root, "/usr");

  // Without the docs, for a distribution that installs them its own way;
  // the uninstall follows.
  Result reconfigured =
      run_tool({CMAKE_COMMAND, "-DCLOCKFACE_INSTALL_DOCS=OFF", build});
  ASSERT_EQ(reconfigured.status, 0) << said(reconfigured);
  const std::string bare = scratch.path + "/bare";
  run = run_tool({CMAKE_COMMAND, "--install", build, "--prefix", "/usr"},
                 {"DESTDIR=" + bare});
  ASSERT_EQ(run.status, 0) << said(run);
  EXPECT_EQ(files_below(bare),
            under("/usr", {"bin/clockface", "share/man/man1/clockface.1.gz"}));
  expect_program_and_manual(bare + "/usr");
  Result removed = run_tool({CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=/usr", "-P",
                             build + "/uninstall.cmake"},
                            {"DESTDIR=" + bare});
  EXPECT_EQ(removed.status, 0) << said(removed);
  EXPECT_EQ(files_below(bare), Files{});
}

TEST(Install, UninstallRemovesWhatTheInstallPutAndNothingElse) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  const std::string prefix = scratch.path + "/prefix";
  Result built = build_tree(
      build, {"-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=" + prefix});
  ASSERT_EQ(built.status, 0) << said(built);
  fs::create_directories(prefix + "/bin");
  std::ofstream(prefix + "/bin/other") << "not clockface's\n";
  const Files others = {"bin/other"};
  Files all = installed;
  all.insert(all.begin() + 1, "bin/other");
  auto uninstall = [&build](const std::vector<std::string> &env) {
    Result run = run_tool(
        {CMAKE_COMMAND, "--build", build, "--target", "uninstall"}, env);
    EXPECT_EQ(run.status, 0) << said(run);
  };

  // Installed, then packaged in the same tree, which installs elsewhere
  // and must not change what the uninstall removes.
  Result install = run_tool({CMAKE_COMMAND, "--install", build});
  ASSERT_EQ(install.status, 0) << said(install);
  ASSERT_EQ(files_below(prefix), all);
  make_package(build, scratch.path + "/package");
  uninstall({});
  EXPECT_EQ(files_below(prefix), others);
  EXPECT_FALSE(fs::exists(prefix + "/share/doc/clockface"));
  EXPECT_TRUE(fs::exists(prefix + "/share/doc")) << "not the project's own";

  // A file the administrator put in the doc directory stays, and with it
  // the directory.
  install = run_tool({CMAKE_COMMAND, "--install", build});
  ASSERT_EQ(install.status, 0) << said(install);
  std::ofstream(prefix + "/share/doc/clockface/local-notes.txt") << "mine\n";
  uninstall({});
  EXPECT_EQ(files_below(prefix),
            (Files{"bin/other", "share/doc/clockface/local-notes.txt"}));
  fs::remove(prefix + "/share/doc/clockface/local-notes.txt");
  fs::remove(prefix + "/share/doc/clockface");

  // The same under DESTDIR.
  const std::string stage = scratch.path + "/stage";
  install = run_tool({CMAKE_COMMAND, "--install", build}, {"DESTDIR=" + stage});
  ASSERT_EQ(install.status, 0) << said(install);
  ASSERT_EQ(files_below(stage + prefix), installed);
  uninstall({"DESTDIR=" + stage});
  EXPECT_EQ(files_below(stage), Files{});
  EXPECT_EQ(files_below(prefix), others);

  // A prefix given at install time is given to the uninstall script too.
  const std::string elsewhere = scratch.path + "/elsewhere";
  install =
      run_tool({CMAKE_COMMAND, "--install", build, "--prefix", elsewhere});
  ASSERT_EQ(install.status, 0) << said(install);
  ASSERT_EQ(files_below(elsewhere), installed);
  Result removed =
      run_tool({CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=" + elsewhere, "-P",
                build + "/uninstall.cmake"});
  EXPECT_EQ(removed.status, 0) << said(removed);
  EXPECT_EQ(files_below(elsewhere), Files{});
  EXPECT_EQ(files_below(prefix), others);
}

TEST(Package, DebianPackageHoldsAWorkingProgram) {
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir scratch;
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(build_and_package(scratch.path, deb));

  const std::string arch = debian_architecture();
  EXPECT_EQ(fs::path(deb).filename().string(),
            "clockface_" PROJECT_VERSION "_" + arch + ".deb");
  Result fields = run_command({DPKG_DEB, "--field", deb, "Package", "Version",
                               "Section", "Architecture"},
                              "");
  EXPECT_EQ(fields.out, "Package: clockface\nVersion: " PROJECT_VERSION
                        "\nSection: utils\nArchitecture: " +
                            arch + "\n");
  const std::string root = scratch.path + "/root";
  Result unpack = run_command({DPKG_DEB, "-x", deb, root}, "");
  ASSERT_EQ(unpack.status, 0) << said(unpack);
  expect_packaged(root);
}

TEST(Package, DatedByTheChangelogUnlessSourceDateEpochSaysOtherwise) {
  if (std::string(DPKG_DEB).empty())
    GTEST_SKIP() << "dpkg-deb is not installed";
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result built = build_tree(build, {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(built.status, 0) << said(built);
  // Under umasks that let the group write, or keep the group or everyone
  // out, which must change nothing.
  struct Case {
    std::string setting;
    long epoch;
    const char *umask;
  };
  const Case cases[] = {
      {"SOURCE_DATE_EPOCH", changelog_epoch(), "002"},
      {"SOURCE_DATE_EPOCH=1700000000", 1700000000, "027"},
      {"SOURCE_DATE_EPOCH", changelog_epoch(), "077"},
  };
  int n = 0;
  std::vector<std::string> debs;
  for (const auto &[setting, epoch, umask] : cases) {
    const std::string dir = scratch.path + "/package" + std::to_string(n++);
    Result pack = run_tool(
        {"sh", "-c", std::string("umask ") + umask + " && exec \"$0\" \"$@\"",
         CPACK_COMMAND, "--config", build + "/CPackConfig.cmake", "-G", "DEB",
         "-B", dir},
        {setting});
    ASSERT_EQ(pack.status, 0) << said(pack);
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

TEST(Package, RpmSpecHasTheProjectsVersionAndChangelog) {
  // The spec the source archive carries, as configuring made it: the
  // version of project(), and a %changelog entry in RPM's form for each
  // entry of CHANGELOG.md, read here on its own.
  const std::string spec = contents(BINARY_DIR "/docs/clockface.spec");
  ASSERT_FALSE(spec.empty()) << "configuring made no spec";
  EXPECT_NE(spec.find("\nVersion:        " PROJECT_VERSION "\n"),
            std::string::npos);
  const std::string cache = contents(BINARY_DIR "/CMakeCache.txt");
  const size_t at = cache.find("CPACK_PACKAGE_CONTACT:STRING=");
  ASSERT_NE(at, std::string::npos);
  const std::string contact =
      cache.substr(at + 29, cache.find('\n', at) - at - 29);
  std::string want = "%changelog\n";
  std::istringstream lines(contents(SOURCE_DIR "/CHANGELOG.md"));
  bool in_entry = false;
  for (std::string line; std::getline(lines, line);) {
    char version[64];
    std::tm day{};
    if (std::sscanf(line.c_str(), "## %63s (%d-%d-%d)", version, &day.tm_year,
                    &day.tm_mon, &day.tm_mday) == 4) {
      day.tm_year -= 1900;
      day.tm_mon -= 1;
      const std::time_t t = timegm(&day);
      char date[32];
      std::strftime(date, sizeof date, "%a %b %d %Y", std::gmtime(&t));
      want += std::string(in_entry ? "\n" : "") + "* " + date + " " + contact +
              " - " + version + "-1\n";
      in_entry = true;
    } else if (in_entry &&
               (line.rfind("- ", 0) == 0 || line.rfind("  ", 0) == 0)) {
      want += line + "\n";
    }
  }
  ASSERT_TRUE(in_entry) << "CHANGELOG.md has no entry";
  const size_t changelog = spec.find("%changelog\n");
  ASSERT_NE(changelog, std::string::npos) << spec;
  EXPECT_EQ(spec.substr(changelog), want);
}

TEST(Package, LintianClean) {
  if (std::string(LINTIAN).empty())
    GTEST_SKIP() << "lintian is not installed";
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "a sanitized build is not one to package";
  TempDir scratch;
  std::string deb;
  ASSERT_NO_FATAL_FAILURE(build_and_package(scratch.path, deb));

  // No error or warning tag anywhere. lintian refuses root unless told.
  Result lint = run_tool({LINTIAN, "--fail-on", "error,warning", "--allow-root",
                          "-I", "--pedantic", deb});
  std::printf("%s", said(lint).c_str());
  EXPECT_EQ(lint.status, 0) << said(lint);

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

TEST(Release, SourceArchiveHoldsExactlyTheTrackedFiles) {
  Result top = run_command(
      {"git", "-C", SOURCE_DIR, "rev-parse", "--show-toplevel"}, "");
  if (top.status != 0 || fs::canonical(top.out.substr(0, top.out.find('\n'))) !=
                             fs::canonical(SOURCE_DIR))
    GTEST_SKIP() << "the source release is made from a git checkout, and "
                 << SOURCE_DIR << " is not one that git here takes";
  TempDir scratch;
  const std::string name = "clockface-" PROJECT_VERSION;
  Result dist =
      run_tool({CMAKE_COMMAND, "-DSOURCE_DIR=" SOURCE_DIR, "-DNAME=" + name,
                "-DOUT=" + scratch.path, "-P", SOURCE_DIR "/cmake/dist.cmake"});
  ASSERT_EQ(dist.status, 0) << said(dist);
  ASSERT_EQ(files_below(scratch.path), Files{name + ".tar.gz"});

  Result listed =
      run_command({"tar", "-tzf", scratch.path + "/" + name + ".tar.gz"}, "");
  ASSERT_EQ(listed.status, 0) << said(listed);
  Result tracked = run_command(
      {"git", "-C", SOURCE_DIR, "ls-tree", "-r", "--name-only", "HEAD"}, "");
  ASSERT_EQ(tracked.status, 0) << said(tracked);
  Files want, got;
  std::istringstream files(tracked.out), entries(listed.out);
  for (std::string line; std::getline(files, line);)
    want.push_back(name + "/" + line);
  for (std::string line; std::getline(entries, line);)
    if (line.back() != '/')
      got.push_back(line);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST(Release, SourceArchiveIsTheLastCommitOfACheckoutOfItsOwn) {
  // dist.cmake on a small repository of the test's own: the archive holds
  // the committed files as committed, and the spec it is given at its top,
  // all 644 but what git marks executable, 755 as the folders are; a
  // change not yet committed is named in a warning and left out; a folder
  // that is not the top of a checkout is refused.
  if (run_command({"git", "--version"}, "").status != 0)
    GTEST_SKIP() << "git is not installed";
  TempDir scratch;
  const std::string repo = scratch.path + "/repo";
  fs::create_directories(repo + "/sub");
  std::ofstream(repo + "/kept.txt") << "committed\n";
  std::ofstream(repo + "/sub/file.txt") << "in a folder\n";
  std::ofstream(repo + "/sub/run.sh") << "#!/bin/sh\n";
  fs::permissions(repo + "/sub/run.sh", fs::perms::owner_exec,
                  fs::perm_options::add);
  const std::string spec = scratch.path + "/clockface.spec";
  std::ofstream(spec) << "Name: t\n";
  // As a umask of 002 would leave it.
  fs::permissions(spec, fs::perms::group_write, fs::perm_options::add);
  // No git outside the test's own folder is looked at.
  const std::vector<std::string> env = {
      "GIT_CEILING_DIRECTORIES=" + scratch.path, "HOME=" + scratch.path};
  for (const std::vector<std::string> &git :
       {std::vector<std::string>{"init", "-q"},
        {"add", "kept.txt", "sub/file.txt", "sub/run.sh"},
        {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit",
         "-q", "-m", "files"}}) {
    std::vector<std::string> argv = {"git", "-C", repo};
    argv.insert(argv.end(), git.begin(), git.end());
    Result run = run_tool(argv, env);
    ASSERT_EQ(run.status, 0) << said(run);
  }
  std::ofstream(repo + "/kept.txt") << "changed since\n";
  std::ofstream(repo + "/untracked.txt") << "never added\n";
  auto dist = [&](const std::string &source, const std::string &out) {
    fs::create_directories(out);
    return run_tool({CMAKE_COMMAND, "-DSOURCE_DIR=" + source, "-DNAME=t-1",
                     "-DOUT=" + out, "-DSPEC=" + spec, "-P",
                     SOURCE_DIR "/cmake/dist.cmake"},
                    env);
  };

  Result made = dist(repo, scratch.path + "/out");
  ASSERT_EQ(made.status, 0) << said(made);
  EXPECT_NE(made.err.find("kept.txt"), std::string::npos)
      << "the change is not named: " << made.err;
  const std::string archive = scratch.path + "/out/t-1.tar.gz";
  Result listed = run_command({"tar", "-tvzf", archive}, "");
  std::istringstream entries(listed.out);
  std::string modes;
  for (std::string mode, owner, size, day, time, path;
       entries >> mode >> owner >> size >> day >> time >> path;)
    modes += mode + " " + path + "\n";
  EXPECT_EQ(modes, "drwxr-xr-x t-1/\n"
                   "-rw-r--r-- t-1/kept.txt\n"
                   "drwxr-xr-x t-1/sub/\n"
                   "-rw-r--r-- t-1/sub/file.txt\n"
                   "-rwxr-xr-x t-1/sub/run.sh\n"
                   "-rw-r--r-- t-1/clockface.spec\n");
  Result kept = run_command({"tar", "-xzOf", archive, "t-1/kept.txt"}, "");
  EXPECT_EQ(kept.out, "committed\n");

  for (const std::string &refused : {repo + "/sub", scratch.path}) {
    Result run = dist(refused, scratch.path + "/refused");
    EXPECT_NE(run.status, 0) << refused << ": " << said(run);
    // CMake folds a long message, the path in it too, at any blank.
    std::string err = run.err;
    std::replace(err.begin(), err.end(), '\n', ' ');
    for (size_t blanks; (blanks = err.find("  ")) != std::string::npos;)
      err.erase(blanks, 1);
    EXPECT_NE(err.find("is not a git checkout"), std::string::npos)
        << refused << ": " << run.err;
    EXPECT_EQ(files_below(scratch.path + "/refused"), Files{}) << refused;
  }
}

TEST(Release, RefusesWhatItCannotMakeAndLeavesTheDirectoryAsItWas) {
  // tools/release.sh with the cross compilers out of reach: PATH holds
  // every other program of /usr/bin and /bin.
  TempDir scratch;
  const std::string bin = scratch.path + "/bin";
  fs::create_directories(bin);
  for (const char *dir : {"/usr/bin", "/bin"}) {
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(dir, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find("-linux-gnu") != std::string::npos &&
          name.find("g++") != std::string::npos)
        continue;
      fs::create_symlink(entry.path(), bin + "/" + name, ignored);
    }
  }
  const std::string out = scratch.path + "/release";
  fs::create_directories(out);
  std::ofstream(out + "/earlier") << "an earlier release\n";
  const std::string script = SOURCE_DIR "/tools/release.sh";
  Result run = run_tool({"/bin/bash", script, "-o", out}, {"PATH=" + bin});
  EXPECT_EQ(run.status, 1) << said(run);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("release.sh: missing: ", 0), 0u) << run.err;
  for (const char *package :
       {"g++-aarch64-linux-gnu", "g++-arm-linux-gnueabihf",
        "g++-i686-linux-gnu", "g++-riscv64-linux-gnu",
        "g++-powerpc64le-linux-gnu", "g++-s390x-linux-gnu"})
    EXPECT_NE(run.err.find(std::string(" ") + package), std::string::npos)
        << package << ": " << run.err;
  // This machine's own compiler comes with g++, and has no package of its
  // own.
  EXPECT_NE(run.err.find(" g++ "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("g++-x86_64-linux-gnu"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("on Debian: apt-get install "), std::string::npos)
      << run.err;
  EXPECT_EQ(files_below(out), Files{"earlier"});
  for (const auto &entry : fs::directory_iterator(scratch.path))
    EXPECT_EQ(entry.path().filename().string().rfind(".release", 0),
              std::string::npos)
        << "left behind: " << entry.path();

  // A key that cannot sign, in a keyring of the test's own: refused
  // before anything is made.
  if (run_command({"gpg", "--version"}, "").status == 0) {
    const std::string keys = scratch.path + "/gnupg";
    fs::create_directories(keys);
    fs::permissions(keys, fs::perms::owner_all);
    Result unsigned_run =
        run_tool({"/bin/bash", script, "-o", out, "--sign", "nobody@invalid"},
                 {"GNUPGHOME=" + keys});
    EXPECT_EQ(unsigned_run.status, 1) << said(unsigned_run);
    EXPECT_NE(unsigned_run.err.find("the key 'nobody@invalid' cannot sign"),
              std::string::npos)
        << unsigned_run.err;
    EXPECT_EQ(unsigned_run.out, "") << "it began: " << unsigned_run.out;
    EXPECT_EQ(files_below(out), Files{"earlier"});
    run_command({"gpgconf", "--kill", "gpg-agent"}, "", 60,
                [&keys] { setenv("GNUPGHOME", keys.c_str(), 1); });
  }

  // A bad command line: the reason and the usage, status 2.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-o"}, {"--fast"}, {"extra"}, {"--sign"}}) {
    std::vector<std::string> argv = {"/bin/bash", script};
    argv.insert(argv.end(), args.begin(), args.end());
    Result bad = run_tool(argv);
    EXPECT_EQ(bad.status, 2) << args[0] << ": " << said(bad);
    EXPECT_NE(bad.err.find("usage: tools/release.sh [-o DIR]"),
              std::string::npos)
        << args[0] << ": " << bad.err;
  }
}

TEST(Release, StaticNoticeNamesWhatTheLinkPutIn) {
  // tools/notice.sh reads a static program's link map: the notice names
  // each library with the version dpkg has of it, and a library the link
  // gains shows in it.
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "the sanitizers' runtimes are not linked statically";
  if (run_command({"dpkg-query", "--version"}, "").status != 0)
    GTEST_SKIP() << "dpkg-query was not found, so no package names the "
                    "libraries";
  auto version = [](const std::string &package) {
    return run_command({"dpkg-query", "-W", "-f", "${Version}", package}, "")
        .out;
  };
  Result triplet = run_command({CXX_COMPILER, "-dumpmachine"}, "");
  Result host = run_command({"dpkg-architecture", "-qDEB_HOST_GNU_TYPE"}, "");
  if (triplet.out.empty() || triplet.out != host.out)
    GTEST_SKIP() << "the compiler builds for another architecture than "
                    "dpkg's, whose packages would be asked";
  Result gcc = run_command({CXX_COMPILER, "-dumpversion"}, "");
  const std::string major = gcc.out.substr(0, gcc.out.find_first_of(".\n"));
  TempDir scratch;
  struct Case {
    const char *what, *flags;
    bool cxx_library;
  };
  for (const Case &c : {Case{"the program as it is", "", false},
                        Case{"a link that takes in libstdc++",
                             "-Wl,-u,__cxa_demangle", true}}) {
    const std::string tree = scratch.path + "/" + (c.cxx_library ? "b" : "a");
    Result built =
        build_tree(tree, {"-DBUILD_TESTING=OFF", "-DCLOCKFACE_STATIC=ON",
                          std::string("-DCMAKE_EXE_LINKER_FLAGS=") + c.flags});
    ASSERT_EQ(built.status, 0) << c.what << ": " << said(built);
    const std::string out = tree + "/notice";
    fs::create_directories(out);
    Result made = run_tool({"/bin/bash", SOURCE_DIR "/tools/notice.sh", "-c",
                            "someone <someone@example.org>",
                            tree + "/clockface.map", out});
    ASSERT_EQ(made.status, 0) << c.what << ": " << said(made);
    const std::string notice = contents(out + "/NOTICE");
    const std::string libc = "libc6-dev " + version("libc6-dev");
    EXPECT_NE(notice.find("  package:  " + libc + " "), std::string::npos)
        << c.what << ": " << libc << " not named in\n"
        << notice;
    const std::string libstdcxx = "libstdc++-" + major + "-dev";
    const std::string named =
        "GNU C++ Library (libstdc++)\n  package:  " + libstdcxx + " " +
        version(libstdcxx) + " ";
    EXPECT_EQ(notice.find(named) != std::string::npos, c.cxx_library)
        << c.what << ":\n"
        << notice;
    EXPECT_NE(notice.find("someone <someone@example.org>"), std::string::npos)
        << notice;
    for (const char *text :
         {"LGPL-2.1", "GPL-3", "GCC-RUNTIME-LIBRARY-EXCEPTION-3.1",
          "copyright.libc6-dev"})
      EXPECT_FALSE(contents(out + "/licenses/" + text).empty())
          << c.what << ": no licenses/" << text;
  }
}

namespace {

// Runs tools/release.sh -o `out` with `bin` first in PATH, `mark` in its
// environment and `env` besides; see spawn().
Child start_release(const std::string &bin, const std::string &out,
                    const std::string &mark,
                    const std::vector<std::string> &env = {}) {
  const std::string path = bin + ":" + std::getenv("PATH");
  return spawn({"bash", SOURCE_DIR "/tools/release.sh", "-o", out}, [=] {
    setenv("PATH", path.c_str(), 1);
    putenv(const_cast<char *>(mark.c_str()));
    for (const std::string &e : env)
      putenv(const_cast<char *>(e.c_str()));
    for (const char *var : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR"})
      unsetenv(var);
  });
}

// Skips the test unless this tree is a git checkout with every tool the
// release needs: what release.sh says when run with nothing to do.
bool release_can_begin(std::string &why) {
  Result top = run_command(
      {"git", "-C", SOURCE_DIR, "rev-parse", "--show-toplevel"}, "");
  if (top.status != 0 || fs::canonical(top.out.substr(0, top.out.find('\n'))) !=
                             fs::canonical(SOURCE_DIR)) {
    why = "the release is made from a git checkout, and this is none";
    return false;
  }
  TempDir probe;
  // With a PATH whose cmake fails at once, a release that has all it
  // needs stops at its first step, having said nothing of missing tools.
  write_script(probe.path + "/cmake", "#!/bin/sh\nexit 1\n");
  Result run = run_tool(
      {"/bin/bash", SOURCE_DIR "/tools/release.sh", "-o", probe.path + "/out"},
      {"PATH=" + probe.path + ":" + std::getenv("PATH")});
  if (run.err.find("release.sh: missing: ") != std::string::npos) {
    why = "the release's tools are not all installed: " +
          run.err.substr(0, run.err.find('\n'));
    return false;
  }
  return true;
}

// Files whose name begins with `prefix` in `dir`.
Files named(const std::string &dir, const std::string &prefix) {
  Files found;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      found.push_back(entry.path().filename().string());
  return found;
}

} // namespace

TEST(Release, FailingHalfWayOrStoppedLeavesTheDirectoryAsItWas) {
  std::string why;
  if (!release_can_begin(why))
    GTEST_SKIP() << why;
  TempDir scratch;
  const std::string out = scratch.path + "/release";
  fs::create_directories(out);
  std::ofstream(out + "/earlier") << "an earlier release\n";
  const std::string bin = scratch.path + "/bin";
  fs::create_directories(bin);

  // A compiler for one architecture that fails: the source archive and the
  // x86_64 program are made, then the aarch64 one fails.
  write_script(bin + "/aarch64-linux-gnu-g++", "#!/bin/sh\nexit 1\n");
  const std::string mark =
      "CLOCKFACE_TEST_RUN=release-" + std::to_string(getpid());
  Child failing = start_release(bin, out, mark);
  close(failing.in);
  const std::string said_out = read_for(failing.out, 600000);
  const int status = wait_for(failing.pid, 600);
  const std::string err = read_for(failing.err, 1000);
  close(failing.out);
  close(failing.err);
  EXPECT_EQ(status, 1) << said_out << err;
  EXPECT_NE(said_out.find("static program: x86_64\nstatic program: aarch64\n"),
            std::string::npos)
      << "it did not fail half way:\n"
      << said_out;
  EXPECT_NE(err.find("release.sh: failed: "), std::string::npos) << err;
  EXPECT_EQ(files_below(out), Files{"earlier"});
  EXPECT_EQ(named(scratch.path, ".release"), Files{});
  EXPECT_TRUE(processes_with(mark).empty());
  fs::remove(bin + "/aarch64-linux-gnu-g++");

  // Stopped while it builds, here by a compiler that never ends: each of
  // HUP, INT and TERM, to the script alone and to its process group, ends
  // it, and what it started, at once.
  write_script(bin + "/x86_64-linux-gnu-g++",
               "#!/bin/sh\n: >\"$STARTED\"\nexec sleep 600\n");
  stop_each_way(
      [&](const std::string &run_mark, std::string &started) {
        started = scratch.path + "/started";
        fs::remove(started);
        return start_release(bin, out, run_mark, {"STARTED=" + started});
      },
      [&](const std::string &what, int) {
        EXPECT_EQ(files_below(out), Files{"earlier"}) << what;
        EXPECT_EQ(named(scratch.path, ".release"), Files{}) << what;
      });
}
