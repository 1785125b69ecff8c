// Building: what a build needs, and what it says when something is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support.h"

/// This tree's build.
class Build : public TreeTest {};

/// This tree's build, in whole trees of the tests' own, which take the
/// most time: the suite's fixtures named Slow carry the label slow.
class SlowBuild : public TreeTest {};

TEST_F(SlowBuild, WithoutGoogleTestTheProgramBuildsAndTheTestsFail) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result configure =
      configure_tree(build, {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  ASSERT_EQ(configure.status, 0) << all_output(configure);
  EXPECT_NE(configure.out.find("GoogleTest was not found, so the tests are "
                               "not built"),
            std::string::npos)
      << configure.out;

  // The Quick start's first command: the program alone, on the sample.
  Result compile =
      run_tool({CMAKE_COMMAND, "--build", build, "--target", "clockface"});
  ASSERT_EQ(compile.status, 0) << all_output(compile);
  std::ifstream sample(SOURCE_DIR "/examples/times.txt");
  std::ostringstream times;
  times << sample.rdbuf();
  EXPECT_TRUE(
      drew_exactly(run_command({build + "/clockface"}, times.str()),
                   output_of({"0730", "1234", "0859", "2359", "0000"})));

  // The second: everything, then the tests, which must fail and say what
  // to install.
  Result all = run_tool({CMAKE_COMMAND, "--build", build});
  ASSERT_EQ(all.status, 0) << all_output(all);
  Result tests =
      run_tool({CTEST_COMMAND, "--test-dir", build, "--output-on-failure"});
  EXPECT_NE(tests.status, 0);
  EXPECT_NE(
      tests.out.find("apt-get install " +
                     needed_packages("build", "/usr/include/gtest/gtest.h")),
      std::string::npos)
      << tests.out;
}

TEST_F(Build, SuiteSaysOnceThatTheProgramUnderTestCannotRun) {
  // Every test would fail on empty output; the suite says why once instead.
  struct Case {
    std::string program, launcher, path, trouble;
  };
  const Case cases[] = {
      {"/nonexistent/clockface", "", "/nonexistent/clockface",
       "does not exist"},
      {SOURCE_DIR "/README.md", "", SOURCE_DIR "/README.md",
       "Permission denied"},
      {"", "/nonexistent/launcher", CLOCKFACE_PATH,
       "cannot be started: cannot run /nonexistent/launcher: No such file or "
       "directory"},
  };
  for (const Case &c : cases) {
    Result run = run_command(
        {"/proc/self/exe", "--gtest_filter=Frame.*:Reading.*"}, "", 60, [&c] {
          setenv("CLOCKFACE_TEST_PROGRAM", c.program.c_str(), 1);
          setenv("CLOCKFACE_TEST_LAUNCHER", c.launcher.c_str(), 1);
        });
    EXPECT_EQ(run.status, 1) << all_output(run);
    EXPECT_EQ(run.err, "the program under test, " + c.path + ", " + c.trouble +
                           "; no test is run\n");
    EXPECT_EQ(run.out.find("[ RUN"), std::string::npos) << run.out;
  }
}

namespace {

// The compile and link flags of the program in a tree configured as this
// one is, with `args` and `env` added: what CMake wrote for make. With
// `as_this` false, the tree is configured from nothing but `args`.
struct Flags {
  std::string compile, link;
};

Flags configured_flags(const std::string &dir,
                       const std::vector<std::string> &args,
                       const std::vector<std::string> &env,
                       bool as_this = true) {
  std::vector<std::string> configure = {
      CMAKE_COMMAND, "-S", SOURCE_DIR, "-B", dir, "-G", "Unix Makefiles"};
  if (as_this)
    configure.insert(configure.end(), {"-C", SETTINGS, "-DBUILD_TESTING=OFF"});
  configure.insert(configure.end(), args.begin(), args.end());
  Result run = run_tool(configure, env);
  EXPECT_EQ(run.status, 0) << all_output(run);
  const std::string rules = dir + "/CMakeFiles/clockface.dir/";
  // The linker's own options as one reads them, whether the compiler
  // passes them on as -Wl,-z,now (g++) or -Xlinker -z -Xlinker now (clang++).
  std::string link = contents(rules + "link.txt");
  for (size_t at; (at = link.find("-Xlinker ")) != std::string::npos;)
    link.erase(at, 9);
  std::replace(link.begin(), link.end(), ',', ' ');
  return {contents(rules + "flags.make"), link};
}

// Checks that configuring, of `what`, failed and said `message`.
void expect_refused(const Result &run, const std::string &what,
                    const std::string &message) {
  EXPECT_NE(run.status, 0) << what << ": configured all the same";
  EXPECT_NE(unfolded(run.err).find(message), std::string::npos)
      << what << ": " << run.err;
}

bool has_make() {
  return run_command({"sh", "-c", "command -v make"}, "").status == 0;
}

} // namespace

TEST_F(Build, HardensTheOptimisedBuildsAndHonoursTheCallersFlags) {
  if (!has_make())
    GTEST_SKIP() << "make is not installed, and these flags are read from the "
                    "makefiles CMake writes for it";
  // Each build type or switch, and what the program is compiled and linked
  // with. Flags in CXXFLAGS and LDFLAGS, and a fortify level the caller
  // gives, stand; only the optimised builds get the project's hardening.
  const std::string fortify2 = " -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2";
  const std::string protector = " -fstack-protector-strong";
  const std::string now = "-z relro -z now";
  struct Case {
    std::vector<std::string> args, env;
    std::vector<std::string> compiled, not_compiled, linked, not_linked;
  };
  // The cases share one tree, configured again for each as a user who
  // changes a setting does, with every setting given anew; CXXFLAGS and
  // LDFLAGS are read only when a tree is first configured, so a case with
  // them has a tree of its own.
  const std::vector<std::string> flags = {
      "-DCMAKE_CXX_FLAGS=", "-DCMAKE_EXE_LINKER_FLAGS=",
      "-UCMAKE_CXX_FLAGS_RELWITHDEBINFO", "-DCLOCKFACE_HARDEN=ON",
      "-DCLOCKFACE_SANITIZE=OFF"};
  const Case cases[] = {
      {{"-DCMAKE_BUILD_TYPE=Release"},
       {},
       {protector, fortify2, " -fPIE"},
       {},
       {now, " -pie"},
       {}},
      {{"-DCMAKE_BUILD_TYPE=RelWithDebInfo"},
       {},
       {protector, fortify2},
       {},
       {now},
       {}},
      {{"-DCMAKE_BUILD_TYPE=MinSizeRel"},
       {},
       {protector, fortify2},
       {},
       {now},
       {}},
      {{"-DCMAKE_BUILD_TYPE=None"},
       {},
       {" -fPIE"},
       {protector, "FORTIFY"},
       {" -pie"},
       {now}},
      {{"-DCMAKE_BUILD_TYPE=Debug"}, {}, {}, {protector, "FORTIFY"}, {}, {now}},
      {{"-DCMAKE_BUILD_TYPE=Release", "-DCLOCKFACE_HARDEN=OFF"},
       {},
       {},
       {protector, "FORTIFY"},
       {},
       {now}},
      {{"-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3"},
       {},
       {protector, " -D_FORTIFY_SOURCE=3"},
       {"_FORTIFY_SOURCE=2", "-U_FORTIFY_SOURCE"},
       {now},
       {}},
      {{"-DCMAKE_BUILD_TYPE=RelWithDebInfo",
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -D_FORTIFY_SOURCE=1"},
       {},
       {" -D_FORTIFY_SOURCE=1"},
       {"_FORTIFY_SOURCE=2"},
       {},
       {}},
      // CXXFLAGS and LDFLAGS are read when a tree is first configured.
      {{"-DCMAKE_BUILD_TYPE=None", "-UCMAKE_CXX_FLAGS",
        "-UCMAKE_EXE_LINKER_FLAGS"},
       {"CXXFLAGS=-O1 -DCALLERS_OWN", "LDFLAGS=-Wl,--as-needed"},
       {" -O1 -DCALLERS_OWN"},
       {"FORTIFY"},
       {"-Wl --as-needed"},
       {now}},
  };
  TempDir scratch;
  int n = 0;
  for (const Case &c : cases) {
    std::vector<std::string> args = flags;
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string what;
    for (const std::string &a : c.args)
      what += " " + a;
    for (const std::string &e : c.env)
      what += " " + e;
    const Flags got = configured_flags(
        scratch.path +
            (c.env.empty() ? "/shared" : "/tree" + std::to_string(n++)),
        args, c.env);
    // Each flag is in, or not in, what the program is compiled or linked
    // with.
    auto expect = [&what](const std::string &flags,
                          const std::vector<std::string> &wanted, bool in,
                          const char *step) {
      for (const std::string &f : wanted)
        EXPECT_EQ(flags.find(f) != std::string::npos, in)
            << what << ": " << (in ? "not " : "") << step << " with '" << f
            << "':\n"
            << flags;
    };
    expect(got.compile, c.compiled, true, "compiled");
    expect(got.compile, c.not_compiled, false, "compiled");
    expect(got.link, c.linked, true, "linked");
    expect(got.link, c.not_linked, false, "linked");
  }
}

TEST_F(Build, ConfiguredWithNoOptionsIsAHardenedDynamicReleaseBuild) {
  // What INSTALL.md promises of a tree configured with nothing at all: no
  // option, no flags from the environment, the compiler CMake finds.
  if (!has_make())
    GTEST_SKIP() << "make is not installed, and these flags are read from the "
                    "makefiles CMake writes for it";
  TempDir scratch;
  const std::string tree = scratch.path + "/tree";
  const Flags got = configured_flags(tree, {},
                                     {"CXXFLAGS", "CPPFLAGS", "LDFLAGS", "CXX",
                                      "CMAKE_BUILD_TYPE", "CMAKE_GENERATOR",
                                      "CMAKE_TOOLCHAIN_FILE"},
                                     false);
  const std::string cache = contents(tree + "/CMakeCache.txt");
  for (const char *setting :
       {"CMAKE_BUILD_TYPE:STRING=Release\n", "CLOCKFACE_HARDEN:BOOL=ON\n",
        "CLOCKFACE_STATIC:BOOL=OFF\n", "CLOCKFACE_INSTALL_DOCS:BOOL=ON\n",
        "CLOCKFACE_SANITIZE:BOOL=OFF\n", "BUILD_TESTING:BOOL=ON\n"})
    EXPECT_NE(cache.find(setting), std::string::npos) << "not " << setting;
  for (const char *flag : {" -fstack-protector-strong", " -U_FORTIFY_SOURCE",
                           " -D_FORTIFY_SOURCE=2", " -fPIE", " -O3"})
    EXPECT_NE(got.compile.find(flag), std::string::npos)
        << "not compiled with" << flag << ":\n"
        << got.compile;
  for (const char *flag : {"-z relro -z now", " -pie"})
    EXPECT_NE(got.link.find(flag), std::string::npos)
        << "not linked with " << flag << ":\n"
        << got.link;
  EXPECT_EQ(got.link.find("-static"), std::string::npos) << got.link;
  EXPECT_EQ(got.compile.find("-fsanitize"), std::string::npos) << got.compile;
}

TEST_F(SlowBuild, StaticLinksGiveAStaticProgram) {
  // Asked for with the switch or in the caller's linker flags: either way
  // no program interpreter, and static-pie where the C library has it.
  if (std::string(READELF).empty())
    GTEST_SKIP() << "readelf was not found, so the program is not checked";
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "the sanitizers' runtimes are not linked statically";
  std::string why;
  if (!static_link_works(CXX_COMPILER, why))
    GTEST_SKIP() << why;
  Result rcrt1 = run_command({CXX_COMPILER, "-print-file-name=rcrt1.o"}, "");
  const bool pie = rcrt1.out.rfind("/", 0) == 0;
  TempDir scratch;
  int n = 0;
  std::string static_program;
  for (const std::string &how : {std::string("-DCLOCKFACE_STATIC=ON"),
                                 std::string("-DCMAKE_EXE_LINKER_FLAGS=") +
                                     (pie ? "-static-pie" : "-static")}) {
    const std::string build = scratch.path + "/tree" + std::to_string(n++);
    Result built = build_tree(build, {"-DBUILD_TESTING=OFF", how});
    ASSERT_EQ(built.status, 0) << how << ": " << all_output(built);
    const std::string program = build + "/clockface";
    EXPECT_TRUE(statically_linked(program))
        << how << ": a program interpreter, or a shared library it needs";
    Result headers = run_command({READELF, "-h", "-W", program}, "");
    EXPECT_NE(headers.out.find(pie ? "DYN (" : "EXEC ("), std::string::npos)
        << how << (pie ? ": not static-pie\n" : ": not plain static\n")
        << headers.out;
    EXPECT_TRUE(
        drew_exactly(run_command({program}, "12:34\n"), output_of({"1234"})))
        << how;
    static_program = program;
  }
  // A static program sets up the buffering stdbuf asks for itself, and
  // keeps the C library's own without it: the live and write-count tests,
  // run against it.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  Result live = run_tool(
      {self, "--gtest_filter=Live.UnderStdbuf*:Performance.WritesCome*:"
             "Performance/Stdbuf.*"},
      {"CLOCKFACE_TEST_PROGRAM=" + static_program, "CLOCKFACE_TEST_LAUNCHER"});
  EXPECT_EQ(live.status, 0) << all_output(live);
  EXPECT_NE(live.out.find("[       OK ] Live.UnderStdbuf"), std::string::npos)
      << all_output(live);
  EXPECT_EQ(live.out.find("[  FAILED  ]"), std::string::npos)
      << all_output(live);
  // With no dynamic loader to run, a run of one record costs fewer
  // instructions than the dynamic program's.
  if (std::string(VALGRIND).empty() || statically_linked())
    return;
  const std::string label = "instructions for a whole run of one record";
  const double dynamic = number_after(bench_counts(CLOCKFACE_PATH, true),
                                      label + " (dynamic program): ");
  const double alone = number_after(bench_counts(static_program, true),
                                    label + " (static program): ");
  std::printf("instructions for one record: %.0f dynamic, %.0f static\n",
              dynamic, alone);
  EXPECT_GT(alone, 0);
  EXPECT_LT(alone, dynamic);
}

TEST_F(Build, StaticLinkProbeSaysWhyWhereTheCompilerCannotLinkStatically) {
  // As on Fedora without glibc-static: the static tests skip, saying why,
  // in place of failing.
  TempDir bin;
  const std::string compiler = bin.path + "/c++";
  write_script(compiler,
               std::string("#!/bin/sh\n"
                           "for a; do [ \"$a\" != -static ] || "
                           "{ echo 'ld: cannot find -lc' >&2; exit 1; "
                           "}; done\n"
                           "exec ") +
                   CXX_COMPILER + " \"$@\"\n");
  std::string why;
  EXPECT_FALSE(static_link_works(compiler, why));
  EXPECT_NE(why.find("cannot link a program statically"), std::string::npos)
      << why;
  EXPECT_NE(why.find("ld: cannot find -lc"), std::string::npos) << why;
}

TEST_F(Build, ConfigureRefusesSettingsThatWouldChangeACommand) {
  // The maintainer and the home page go into shell commands, and the
  // packages' macros and fields.
  struct Case {
    std::string setting, message;
  };
  const Case cases[] = {
      {"-DCLOCKFACE_CONTACT=Someone <someone@example.org>\"; rm -rf ~; \"",
       "CLOCKFACE_CONTACT must be NAME <ADDRESS>"},
      {"-DCLOCKFACE_CONTACT=$(id) <someone@example.org>",
       "CLOCKFACE_CONTACT must be NAME <ADDRESS>"},
      {"-DCLOCKFACE_CONTACT=someone@example.org",
       "CLOCKFACE_CONTACT must be NAME <ADDRESS>"},
      {"-DCLOCKFACE_CONTACT=Some\none <someone@example.org>",
       "CLOCKFACE_CONTACT must be NAME <ADDRESS> on one line"},
      {"-DCLOCKFACE_CONTACT=Some\tone <someone@example.org>",
       "CLOCKFACE_CONTACT must be NAME <ADDRESS> on one line"},
      {"-DCLOCKFACE_URL=https://example.org/%{name}",
       "CLOCKFACE_URL must be an http or https URL"},
      {"-DCLOCKFACE_URL=ftp://example.org/", "CLOCKFACE_URL must be an http"},
      {"-DCLOCKFACE_SIGNER=$(id)",
       "CLOCKFACE_SIGNER must be a key's fingerprint"},
  };
  // One tree, configured again for each, as a user would after a refusal,
  // each time without the setting refused before.
  TempDir scratch;
  for (const Case &c : cases) {
    Result run =
        configure_tree(scratch.path + "/tree",
                       {"-DBUILD_TESTING=OFF", "-UCLOCKFACE_CONTACT",
                        "-UCLOCKFACE_URL", "-UCLOCKFACE_SIGNER", c.setting});
    expect_refused(run, c.setting, c.message);
  }
}

TEST_F(Build, ConfigureRefusesAChangelogThatDisagreesWithTheVersion) {
  // The newest entry of CHANGELOG.md must be the version in project().
  // Each case is a changelog of its own, so that the test holds at every
  // version, whatever entries the tree's changelog has.
  const std::string older = "## 0.0.1 (2000-01-01)\n\n- An older release.\n";
  struct Case {
    const char *what, *heading, *message;
  };
  const Case cases[] = {
      {"a newer entry", "## 99.0.0 (2026-12-16)",
       "the newest release is '99.0.0', not " PROJECT_VERSION},
      {"an older entry first", "## 0.0.2 (2026-12-16)",
       "the newest release is '0.0.2', not " PROJECT_VERSION},
      {"no entry in the form", "## version " PROJECT_VERSION " (2026-12-16)",
       "the newest release is '0.0.1', not " PROJECT_VERSION},
      {"an entry dated before the one below it",
       "## " PROJECT_VERSION " (1999-12-31)",
       PROJECT_VERSION " is dated 1999-12-31, before 0.0.1 below it, of "
                       "2000-01-01"},
  };
  TempDir scratch;
  const std::filesystem::path src = scratch.path + "/src";
  std::filesystem::create_directories(src);
  for (const char *part : {"CMakeLists.txt", "LICENSE", "README.md", "cmake",
                           "packaging", "src", "man", "examples"})
    std::filesystem::copy(std::filesystem::path(SOURCE_DIR) / part, src / part,
                          std::filesystem::copy_options::recursive);
  for (const Case &c : cases) {
    std::ofstream(src / "CHANGELOG.md", std::ios::trunc)
        << "# Changelog\n\n"
        << c.heading << "\n\n- A release.\n\n"
        << older;
    Result run = run_tool({CMAKE_COMMAND, "-S", src.string(), "-B",
                           scratch.path + "/build", "-DBUILD_TESTING=OFF"});
    expect_refused(run, c.what, c.message);
  }
  // A second release on the day of the one below it is taken, and its
  // Debian changelog entry is a minute later, as lintian asks of the
  // newest.
  std::ofstream(src / "CHANGELOG.md", std::ios::trunc)
      << "# Changelog\n\n## " PROJECT_VERSION " (2000-01-01)\n\n- A "
         "release.\n\n"
      << older;
  Result run = run_tool({CMAKE_COMMAND, "-S", src.string(), "-B",
                         scratch.path + "/build", "-DBUILD_TESTING=OFF"});
  ASSERT_EQ(run.status, 0) << all_output(run);
  const std::string changelog =
      contents(scratch.path + "/build/docs/changelog.in");
  const size_t newest = changelog.find("Sat, 01 Jan 2000 00:01:00 +0000");
  const size_t below = changelog.find("Sat, 01 Jan 2000 00:00:00 +0000");
  EXPECT_NE(newest, std::string::npos) << changelog;
  EXPECT_NE(below, std::string::npos) << changelog;
  EXPECT_LT(newest, below) << changelog;
}

TEST_F(Build, GlyphTablesRefuseARowOfTheWrongLength) {
  // A row one character short or long would shift every glyph after it:
  // the renderer must not compile so.
  // g++ and clang++ both quote the assertion's message.
  struct Case {
    const char *what, *row, *changed, *message;
  };
  const Case cases[] = {
      {"a digit row short", "\n    \"+---+\"\n", "\n    \"+---\"\n",
       "ten 7x5 glyphs"},
      {"a digit row long", "\n    \"+---+\"\n", "\n    \"+---+-\"\n",
       "ten 7x5 glyphs"},
      {"a colon row short", "\n    \"  o  \"\n", "\n    \"  o \"\n",
       "one 7x5 glyph"},
      {"a spacer row long", "blank between two digits\n    \"  \"\n",
       "blank between two digits\n    \"   \"\n", "one 7x2 glyph"},
  };
  TempDir scratch;
  const std::string source = contents(SOURCE_DIR "/src/render.cc");
  std::filesystem::copy(SOURCE_DIR "/src/render.h", scratch.path);
  auto compiles = [&](const std::string &text) {
    std::ofstream(scratch.path + "/render.cc", std::ios::trunc) << text;
    return run_command({CXX_COMPILER, "-std=c++17", "-fsyntax-only",
                        scratch.path + "/render.cc"},
                       "");
  };
  Result plain = compiles(source);
  ASSERT_EQ(plain.status, 0) << all_output(plain);
  for (const Case &c : cases) {
    std::string text = source;
    const size_t at = text.find(c.row);
    ASSERT_NE(at, std::string::npos) << c.what << ": no row " << c.row;
    text.replace(at, std::string(c.row).size(), c.changed);
    Result broken = compiles(text);
    EXPECT_NE(broken.status, 0) << c.what << ": compiled all the same";
    EXPECT_NE(broken.err.find(c.message), std::string::npos)
        << c.what << ": " << broken.err;
  }
}
