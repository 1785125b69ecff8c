// The benchmark script: what its command line takes. Its --help is
// checked with every script's in scripts_test.cc, its stops in
// bench_stop_test.cc.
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

/// The benchmark script of this tree.
class Bench : public TreeTest {};

TEST_F(Bench, RefusesABadCommandLineAtOnce) {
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
