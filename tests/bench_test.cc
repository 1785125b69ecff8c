// The benchmark script: what its command line takes, and that it leaves
// nothing behind, however it ends. Its --help is checked with every
// script's in scripts_test.cc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> bench(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"bash", SOURCE_DIR "/bench/bench.sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs the child with its temporary files in `dir`.
std::function<void()> tmpdir(const std::string &dir) {
  return [dir] { setenv("TMPDIR", dir.c_str(), 1); };
}

bool empty(const std::string &dir) {
  return fs::is_empty(dir);
}

} // namespace

TEST(Bench, RefusesABadCommandLineAtOnce) {
  const std::vector<std::vector<std::string>> refused = {
      {"-n", "abc"},
      {"-n"},
      {"-n", "0"},
      {"-n", "-3"},
      {"-n", "1.5"},
      {"-n", "2e6"},
      {"-n", "10000001"},
      {"prog1", "prog2"},
      {"/nonexistent/clockface"},
  };
  for (const auto &args : refused) {
    TempDir tmp;
    std::string line;
    for (const std::string &a : args)
      line += " " + a;
    // "At once": long before it could have generated anything worth timing.
    Result run = run_command(bench(args), "", 20, tmpdir(tmp.path));
    EXPECT_EQ(run.status, 2) << line << ": " << all_output(run);
    EXPECT_EQ(run.out, "") << line;
    EXPECT_EQ(run.err.rfind("bench.sh: ", 0), 0u) << line << ": " << run.err;
    EXPECT_NE(run.err.find("\nusage: bench/bench.sh [-n RECORDS]"),
              std::string::npos)
        << line << ": " << run.err;
    EXPECT_TRUE(empty(tmp.path)) << line << ": files left behind";
  }
}

TEST(Bench, StopsAtOnceWithWhatItStartedAndRemovesItsFiles) {
  // HUP, INT and TERM, each to the script alone (as kill PID sends it) and
  // to its process group (as Ctrl-C at a terminal does), while it makes its
  // input: here an awk that never ends, so the script ends only if it
  // stops what it waits for.
  TempDir bin;
  write_script(bin.path + "/awk",
               "#!/bin/sh\n: >\"$STARTED\"\nexec sleep 600\n");
  const std::string path = bin.path + ":" + std::getenv("PATH");
  TempDir tmp, marks;
  stop_each_way(
      [&](const std::string &mark, std::string &started) {
        started = marks.path + "/started";
        fs::remove(started);
        return spawn(bench({"--no-callgrind", clockface_path()}), [&] {
          tmpdir(tmp.path)();
          setenv("PATH", path.c_str(), 1);
          setenv("STARTED", started.c_str(), 1);
          putenv(const_cast<char *>(mark.c_str()));
        });
      },
      [&](const std::string &what, int) {
        EXPECT_TRUE(empty(tmp.path)) << what << ": files left behind";
      });
}
