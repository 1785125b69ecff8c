// The benchmark script: what its command line takes, and that it leaves
// nothing behind, however it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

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
      {"-n", "abc"},      {"-n"},
      {"-n", "0"},        {"-n", "-3"},
      {"-n", "1.5"},      {"-n", "2e6"},
      {"-n", "10000001"}, {"--fast"},
      {"prog1", "prog2"}, {"/nonexistent/clockface"},
  };
  for (const auto &args : refused) {
    TempDir tmp;
    std::string line;
    for (const std::string &a : args)
      line += " " + a;
    // "At once": long before it could have generated anything worth timing.
    Result run = run_command(bench(args), "", 20, tmpdir(tmp.path));
    EXPECT_EQ(run.status, 2) << line << ": " << said(run);
    EXPECT_EQ(run.out, "") << line;
    EXPECT_EQ(run.err.rfind("bench.sh: ", 0), 0u) << line << ": " << run.err;
    EXPECT_NE(run.err.find("\nusage: bench/bench.sh [-n RECORDS]"),
              std::string::npos)
        << line << ": " << run.err;
    EXPECT_TRUE(empty(tmp.path)) << line << ": files left behind";
  }
}

TEST(Bench, HelpGoesToStandardOutput) {
  Result run = run_command(bench({"--help"}), "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: bench/bench.sh [-n RECORDS]", 0), 0u)
      << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(Bench, RemovesItsFilesWhenStopped) {
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    TempDir tmp;
    Child child =
        spawn(bench({"--no-callgrind", clockface_path()}), tmpdir(tmp.path));
    close(child.in);
    // Stopped once it is under way, with its work directory made.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (empty(tmp.path) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(empty(tmp.path)) << "the benchmark made no files";
    // HUP and TERM to the script alone, as kill PID sends them; INT to its
    // process group, as Ctrl-C at a terminal sends it. (bash, by design,
    // goes on after a SIGINT that reached it alone while a command it waits
    // for ran to its normal end: it takes it that the command dealt with it.)
    kill(sig == SIGINT ? -child.pid : child.pid, sig);
    const int status = wait_for(child.pid, 120);
    const std::string err = read_for(child.err, 1000);
    close(child.out);
    close(child.err);
    EXPECT_EQ(status, 128 + sig) << strsignal(sig) << ": " << err;
    EXPECT_TRUE(empty(tmp.path)) << strsignal(sig) << ": files left behind";
  }
}
