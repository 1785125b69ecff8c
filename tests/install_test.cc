// Installing: the install tree, the install after building the program
// alone, the docs left out, the license elsewhere, and the uninstall. Each
// test installs from a tree of the tests' own, so that this build tree is
// left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// Checks that `root` + `prefix` holds a plain install of the tree `build`,
// what its installed-files lists and nothing else, each file as it should
// be.
void expect_installed(const fs::path &root, const std::string &prefix,
                      const std::string &build) {
  const fs::path base = root / fs::path(prefix).relative_path();
  ASSERT_EQ(files_below(root),
            installed_below(build, "installed-files", prefix));
  expect_program_and_manual(base.string());
  const fs::path doc = base / "share/doc/clockface";
  for (const char *file : {"LICENSE", "CHANGELOG.md"})
    EXPECT_EQ(contents(doc / file), contents(fs::path(SOURCE_DIR) / file))
        << file;
  expect_installed_readme(doc / "README.md");
}

// The names of the sections of the ELF file at `path`, as readelf lists
// them, one a line.
std::string sections(const std::string &path) {
  Result run = run_command({READELF, "-S", "-W", path}, "");
  EXPECT_EQ(run.status, 0) << all_output(run);
  return run.out;
}

} // namespace

/// The tests that install from a tree of their own.
class Install : public TreeTest {};

/// Those of them that build and uninstall whole trees, which take the
/// most time: the label slow.
class SlowInstall : public TreeTest {};

/// The tests that install from the tree they share, plain_tree(): under
/// ctest, these alone wait for the fixture that builds it.
class FromPlainTree : public TreeTest {};

TEST_F(FromPlainTree, InstallHonoursPrefixAndDestdirGivenAtInstall) {
  const std::string build = plain_tree();
  ASSERT_FALSE(build.empty());
  TempDir scratch;
  const std::string root = scratch.path + "/root";
  Result run = run_tool(
      {CMAKE_COMMAND, "--install", build, "--prefix", "/opt/clockface"},
      {"DESTDIR=" + root});
  ASSERT_EQ(run.status, 0) << all_output(run);
  expect_installed(root, "/opt/clockface", build);
}

TEST_F(Install, HonoursDirectoriesGivenAtConfigureAndStrips) {
  // An absolute program directory, as some distributions give, and a
  // stripped install: the program loses the compiler's notes there too,
  // whether cmake --install --strip asks or the tree was configured with
  // CMAKE_INSTALL_DO_STRIP, as distributions' CMake macros configure it.
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result configured = configure_tree(build, {"-DBUILD_TESTING=OFF",
                                             "-DCMAKE_INSTALL_PREFIX=/usr",
                                             "-DCMAKE_INSTALL_BINDIR=/usr/bin",
                                             "-DCMAKE_INSTALL_DO_STRIP=ON"});
  ASSERT_EQ(configured.status, 0) << all_output(configured);
  EXPECT_EQ(configured.err.find("not used by the project"), std::string::npos)
      << configured.err;
  Result built = run_tool({CMAKE_COMMAND, "--build", build});
  ASSERT_EQ(built.status, 0) << all_output(built);
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "--strip" : "configured");
    const std::string root = scratch.path + (asked ? "/asked" : "/configured");
    std::vector<std::string> install = {CMAKE_COMMAND, "--install", build};
    if (asked)
      install.push_back("--strip");
    Result run = run_tool(install, {"DESTDIR=" + root});
    ASSERT_EQ(run.status, 0) << all_output(run);
    EXPECT_EQ(run.err, "");
    expect_installed(root, "/usr", build);
    if (std::string(READELF).empty())
      GTEST_SKIP() << "readelf was not found, so the sections are not checked";
    const std::string listed = sections(root + "/usr/bin/clockface");
    EXPECT_EQ(listed.find(" .comment "), std::string::npos) << listed;
    EXPECT_EQ(listed.find(" .symtab "), std::string::npos) << listed;
  }
}

TEST_F(Install, AfterBuildingTheProgramAloneIsWholeWithItsDocsAnywhere) {
  // The Quick start builds the program alone, with the tests left out.
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result configured = configure_tree(build, {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(configured.status, 0) << all_output(configured);
  Result built =
      run_tool({CMAKE_COMMAND, "--build", build, "--target", "clockface"});
  ASSERT_EQ(built.status, 0) << all_output(built);
  Result listed = run_tool({CTEST_COMMAND, "--test-dir", build, "-N"});
  EXPECT_NE(listed.out.find("Total Tests: 0"), std::string::npos) << listed.out;
  EXPECT_FALSE(fs::exists(build + "/tests")) << "the tests were configured";

  const std::string root = scratch.path + "/root";
  Result run = run_tool({CMAKE_COMMAND, "--install", build, "--prefix", "/usr"},
                        {"DESTDIR=" + root});
  ASSERT_EQ(run.status, 0) << all_output(run);
  expect_installed(root, "/usr", build);

  // Installs the tree as it is now configured into the root `dir`, and
  // checks it holds what the tree lists; then runs `check` on it, and
  // uninstalls it, which must leave nothing.
  auto install_and_uninstall = [&build](const std::string &dir,
                                        const std::function<void()> &check) {
    Result in =
        run_tool({CMAKE_COMMAND, "--install", build, "--prefix", "/usr"},
                 {"DESTDIR=" + dir});
    ASSERT_EQ(in.status, 0) << all_output(in);
    EXPECT_EQ(files_below(dir),
              installed_below(build, "installed-files", "/usr"));
    expect_program_and_manual(dir + "/usr");
    check();
    Result out = run_tool({CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=/usr", "-P",
                           build + "/uninstall.cmake"},
                          {"DESTDIR=" + dir});
    EXPECT_EQ(out.status, 0) << all_output(out);
    EXPECT_EQ(files_below(dir), Files{});
  };

  // Without the docs, for a distribution that installs them its own way.
  Result reconfigured =
      run_tool({CMAKE_COMMAND, "-DCLOCKFACE_INSTALL_DOCS=OFF", build});
  ASSERT_EQ(reconfigured.status, 0) << all_output(reconfigured);
  const std::string bare = scratch.path + "/bare";
  install_and_uninstall(bare, [&bare] {
    EXPECT_FALSE(fs::exists(bare + "/usr/share/doc")) << "docs installed";
  });

  // The license where a distribution keeps licenses apart, as Arch does;
  // the uninstall takes its directory too.
  reconfigured = run_tool({CMAKE_COMMAND, "-DCLOCKFACE_INSTALL_DOCS=ON",
                           "-DCLOCKFACE_INSTALL_LICENSEDIR=share/licenses/"
                           "clockface",
                           build});
  ASSERT_EQ(reconfigured.status, 0) << all_output(reconfigured);
  const std::string apart = scratch.path + "/apart";
  install_and_uninstall(apart, [&apart] {
    const std::string doc = apart + "/usr/share/doc/clockface";
    EXPECT_EQ(contents(apart + "/usr/share/licenses/clockface/LICENSE"),
              contents(SOURCE_DIR "/LICENSE"));
    EXPECT_FALSE(fs::exists(doc + "/LICENSE"));
    EXPECT_EQ(contents(doc + "/CHANGELOG.md"),
              contents(SOURCE_DIR "/CHANGELOG.md"));
    expect_installed_readme(doc + "/README.md");
  });
  EXPECT_FALSE(fs::exists(apart + "/usr/share/licenses/clockface"));

  // For a packager whose tools carry the license and compress manual
  // pages their own way: LICENSE alone left out, the page as it is.
  reconfigured = run_tool({CMAKE_COMMAND, "-UCLOCKFACE_INSTALL_LICENSEDIR",
                           "-DCLOCKFACE_INSTALL_LICENSE=OFF",
                           "-DCLOCKFACE_COMPRESS_MANUAL=OFF", build});
  ASSERT_EQ(reconfigured.status, 0) << all_output(reconfigured);
  const std::string packaged = scratch.path + "/packaged";
  install_and_uninstall(packaged, [&packaged] {
    const std::string doc = packaged + "/usr/share/doc/clockface";
    EXPECT_FALSE(fs::exists(doc + "/LICENSE"));
    EXPECT_TRUE(fs::exists(doc + "/README.md"));
    EXPECT_TRUE(fs::exists(doc + "/CHANGELOG.md"));
    EXPECT_TRUE(fs::exists(packaged + "/usr/share/man/man1/clockface.1"));
  });
}

TEST_F(SlowInstall, UninstallRemovesWhatTheInstallPutAndNothingElse) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  const std::string prefix = scratch.path + "/prefix";
  Result built = build_tree(
      build, {"-DBUILD_TESTING=OFF", "-DCMAKE_INSTALL_PREFIX=" + prefix});
  ASSERT_EQ(built.status, 0) << all_output(built);
  fs::create_directories(prefix + "/bin");
  std::ofstream(prefix + "/bin/other") << "not clockface's\n";
  const Files others = {"bin/other"};
  const Files installed = installed_below(build, "installed-files", "/");
  Files all = installed;
  all.push_back("bin/other");
  std::sort(all.begin(), all.end());
  auto uninstall = [&build](const std::vector<std::string> &env) {
    Result run = run_tool(
        {CMAKE_COMMAND, "--build", build, "--target", "uninstall"}, env);
    EXPECT_EQ(run.status, 0) << all_output(run);
  };

  // Installed, then packaged in the same tree, which installs elsewhere
  // and must not change what the uninstall removes.
  Result install = run_tool({CMAKE_COMMAND, "--install", build});
  ASSERT_EQ(install.status, 0) << all_output(install);
  ASSERT_EQ(files_below(prefix), all);
  make_package(build, scratch.path + "/package");
  uninstall({});
  EXPECT_EQ(files_below(prefix), others);
  EXPECT_FALSE(fs::exists(prefix + "/share/doc/clockface"));
  EXPECT_TRUE(fs::exists(prefix + "/share/doc")) << "not the project's own";

  // A file the administrator put in the doc directory stays, and with it
  // the directory.
  install = run_tool({CMAKE_COMMAND, "--install", build});
  ASSERT_EQ(install.status, 0) << all_output(install);
  std::ofstream(prefix + "/share/doc/clockface/local-notes.txt") << "mine\n";
  uninstall({});
  EXPECT_EQ(files_below(prefix),
            (Files{"bin/other", "share/doc/clockface/local-notes.txt"}));
  fs::remove(prefix + "/share/doc/clockface/local-notes.txt");
  fs::remove(prefix + "/share/doc/clockface");

  // The same under DESTDIR.
  const std::string stage = scratch.path + "/stage";
  install = run_tool({CMAKE_COMMAND, "--install", build}, {"DESTDIR=" + stage});
  ASSERT_EQ(install.status, 0) << all_output(install);
  ASSERT_EQ(files_below(stage + prefix), installed);
  uninstall({"DESTDIR=" + stage});
  EXPECT_EQ(files_below(stage), Files{});
  EXPECT_EQ(files_below(prefix), others);

  // A prefix given at install time is given to the uninstall script too.
  const std::string elsewhere = scratch.path + "/elsewhere";
  install =
      run_tool({CMAKE_COMMAND, "--install", build, "--prefix", elsewhere});
  ASSERT_EQ(install.status, 0) << all_output(install);
  ASSERT_EQ(files_below(elsewhere), installed);
  Result removed =
      run_tool({CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=" + elsewhere, "-P",
                build + "/uninstall.cmake"});
  EXPECT_EQ(removed.status, 0) << all_output(removed);
  EXPECT_EQ(files_below(elsewhere), Files{});
  EXPECT_EQ(files_below(prefix), others);
}

TEST(Installed, ReadmeAndManualPageBesideTheProgramAreThisSources) {
  // The program under test as a package installs it, with its docs
  // beside it: the installed README, of this version, and the manual page
  // this source's build makes. The release check runs it against every
  // package's program.
  const fs::path prefix =
      fs::path(clockface_path()).parent_path().parent_path();
  const fs::path readme = prefix / "share/doc/clockface/README.md";
  if (!another_build() || !fs::exists(readme))
    GTEST_SKIP() << "the program under test is not installed with its docs "
                    "(the Install tests install this tree's)";
  expect_installed_readme(readme.string());
  EXPECT_EQ(gunzipped((prefix / "share/man/man1/clockface.1.gz").string()),
            contents(BINARY_DIR "/man/clockface.1"));
}
