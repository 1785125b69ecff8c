// Building: what a build needs, and what it says when something is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support.h"

TEST(Build, WithoutGoogleTestTheProgramBuildsAndTheTestsFail) {
  TempDir scratch;
  const std::string build = scratch.path + "/build";
  Result configure =
      configure_tree(build, {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  ASSERT_EQ(configure.status, 0) << said(configure);
  EXPECT_NE(configure.out.find("GoogleTest was not found, so the tests are "
                               "not built"),
            std::string::npos)
      << configure.out;

  // The Quick start's first command: the program alone, on the sample.
  Result compile =
      run_tool({CMAKE_COMMAND, "--build", build, "--target", "clockface"});
  ASSERT_EQ(compile.status, 0) << said(compile);
  std::ifstream sample(SOURCE_DIR "/examples/times.txt");
  std::ostringstream times;
  times << sample.rdbuf();
  EXPECT_TRUE(ran(run_command({build + "/clockface"}, times.str()),
                  output_of({"0730", "1234", "0859", "2359", "0000"})));

  // The second: everything, then the tests, which must fail and say what
  // to install.
  Result all = run_tool({CMAKE_COMMAND, "--build", build});
  ASSERT_EQ(all.status, 0) << said(all);
  Result tests =
      run_tool({CTEST_COMMAND, "--test-dir", build, "--output-on-failure"});
  EXPECT_NE(tests.status, 0);
  EXPECT_NE(tests.out.find("apt-get install googletest libgtest-dev"),
            std::string::npos)
      << tests.out;
}

TEST(Build, SuiteSaysOnceThatTheProgramUnderTestCannotRun) {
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
    EXPECT_EQ(run.status, 1) << said(run);
    EXPECT_EQ(run.err, "the program under test, " + c.path + ", " + c.trouble +
                           "; no test is run\n");
    EXPECT_EQ(run.out.find("[ RUN"), std::string::npos) << run.out;
  }
}
