// Costs that do not drift with the load on the machine: the system calls
// and the instructions a run takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support.h"

namespace {

// `n` records of valid times, each hour and minute in turn, and the
// times as drawn.
std::string records(int n, std::vector<std::string> &times) {
  std::string input;
  for (int i = 0; i < n; i++) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d%02d", i % 24, i * 7 % 60);
    times.push_back(t);
    input += record(times.back());
  }
  return input;
}

// The program under test, started so that it stops on its way out while
// still whole: then its /proc/PID/io, which an exited process keeps from
// all but root, can be read by the user who started it.
struct Traced {
  Child child;
  bool started; ///< false where this user may not trace the program
};

Traced
spawn_traced(const std::vector<std::string> &argv = clockface_command()) {
  Child child = spawn(argv, [] {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(125);
    // LeakSanitizer cannot run under a tracer; the other tests have it.
    if (CLOCKFACE_SANITIZE) {
      const char *options = std::getenv("ASAN_OPTIONS");
      const std::string all =
          std::string(options ? options : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", all.c_str(), 1);
    }
  });
  int wstatus = 0;
  if (waitpid(child.pid, &wstatus, 0) != child.pid)
    throw std::runtime_error("waitpid failed");
  if (!WIFSTOPPED(wstatus))
    return {child, false}; // it could not be traced, and has exited
  // Stopped at the exec: from here on, stop again at the exit, and at any
  // later exec, as a command such as stdbuf makes, without a signal.
  ptrace(PTRACE_SETOPTIONS, child.pid, nullptr,
         PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, child.pid, nullptr, nullptr);
  return {child, true};
}

// The write calls the traced `pid` made in all, read as it exits, after
// which it is let go; -1 if it does not reach its exit within `seconds`.
long writes_at_exit(pid_t pid, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int wstatus = 0;
    pid_t got = waitpid(pid, &wstatus, WNOHANG);
    if (got == pid && WIFSTOPPED(wstatus)) {
      if (wstatus >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
        ptrace(PTRACE_CONT, pid, nullptr, 0);
        continue;
      }
      if (wstatus >> 8 != (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        // Any other stop is a signal for the program: pass it on.
        ptrace(PTRACE_CONT, pid, nullptr, WSTOPSIG(wstatus));
        continue;
      }
      long writes = -1;
      std::ifstream io("/proc/" + std::to_string(pid) + "/io");
      std::string key;
      long value;
      while (io >> key >> value)
        if (key == "syscw:")
          writes = value;
      ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      return writes;
    }
    if (got != 0 || std::chrono::steady_clock::now() > deadline)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A run of `argv` on `records` records, traced so that its write calls
// are counted as it exits: its output, status and standard error, the
// count, and the pipe's block size; or why that cannot be done here.
struct CountedRun {
  Result run;
  std::string want; ///< what the program must write
  long writes = -1;
  long block = 0;
  std::string skip;
};

CountedRun counted_run(const std::vector<std::string> &argv, int records_n) {
  CountedRun counted;
  if (access("/proc/self/io", R_OK) != 0) {
    counted.skip = "this kernel keeps no /proc/PID/io to count writes in";
    return counted;
  }
  std::vector<std::string> times;
  const std::string input = records(records_n, times);
  counted.want = output_of(times);
  Traced traced = spawn_traced(argv);
  Child child = traced.child;
  if (!traced.started) {
    for (int fd : {child.in, child.out, child.err})
      close(fd);
    counted.skip = "this user may not trace the program (ptrace), so its "
                   "writes cannot be counted";
    return counted;
  }
  struct stat pipe_stat;
  if (fstat(child.out, &pipe_stat) == 0)
    counted.block = pipe_stat.st_blksize;
  EXPECT_EQ(write(child.in, input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(child.in);
  // Output that fits in the pipe is read once the program stops at its
  // exit, where a command that started it, as stdbuf does, has let it
  // go on from its exec; more is read first, all of it written before
  // the exit, and the pipe reaches its end only once it is let go.
  const bool fits = counted.want.size() < 32768;
  counted.run.out = fits ? "" : read_for(child.out, 60000, counted.want.size());
  counted.writes = writes_at_exit(child.pid, 60);
  counted.run.out += read_for(child.out, 60000);
  counted.run.status = wait_for(child.pid, 60);
  counted.run.err = read_for(child.err, 60000);
  close(child.out);
  close(child.err);
  return counted;
}

} // namespace

TEST(Performance, WritesComeInBlocksOfThePipeBuffer) {
  if (launched())
    GTEST_SKIP() << "the launcher's system calls would be counted";
  // 2000 frames, 424,004 bytes: the C library sends them through the pipe
  // in blocks of its buffer size, not a write for each frame or line.
  const CountedRun counted = counted_run(clockface_command(), 2000);
  if (!counted.skip.empty())
    GTEST_SKIP() << counted.skip;
  EXPECT_TRUE(drew_exactly(counted.run, counted.want));
  const long block = counted.block;
  ASSERT_GT(block, 0);
  const long blocks =
      (static_cast<long>(counted.run.out.size()) + block - 1) / block;
  std::printf("%zu bytes in %ld writes, blocks of %ld bytes\n",
              counted.run.out.size(), counted.writes, block);
  EXPECT_GE(counted.writes, blocks);
  EXPECT_LE(counted.writes, blocks + 2);
}

TEST(Performance, InstructionsPerRecordStayWithinBudget) {
  if (launched())
    GTEST_SKIP() << "the launcher's instructions would be counted";
  if (std::string(VALGRIND).empty())
    GTEST_SKIP() << "valgrind is not installed";
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "valgrind cannot run a sanitized program";
  if (std::string(BUILD_TYPE) != "Release")
    GTEST_SKIP() << "the budget is for Release builds, not " << BUILD_TYPE;
  if (another_build())
    GTEST_SKIP() << "the budget is this tree's build's, and the program under "
                    "test is another build's";

  // The benchmark's count: the instructions of its records under
  // callgrind, less those of a run on empty input, against its budget.
  const std::string counts = bench_counts(clockface_path(), false);
  std::printf("%s", counts.c_str());
  const double per_record = number_after(counts, "records): ");
  EXPECT_GT(per_record, 0);
  // The budget was set for g++ 12 with the project's own Release flags,
  // and holds, with 3 % to spare, under Debian's, Fedora's and Arch's,
  // as CONTRIBUTING.md gives them: a packager's that move it past the
  // budget are named.
  EXPECT_LE(per_record, number_after(counts, "(budget: at most "))
      << "the budget was set for g++ 12 with the project's Release flags; "
         "this build's compiler is " CXX_COMPILER
         ", and its flags are: " CXX_FLAGS
      << "\n(CONTRIBUTING.md gives the count under each family's flags)";
}

/// A stream's buffering as stdbuf names it: stdbuf preloads a library into
/// a dynamic program, and a static program reads its settings itself.
struct Buffering {
  const char *name;
  const char *option; ///< stdbuf's
};

class Stdbuf : public ::testing::TestWithParam<Buffering> {};

INSTANTIATE_TEST_SUITE_P(
    Performance, Stdbuf,
    ::testing::Values(Buffering{"OutputUnbuffered", "-o0"},
                      Buffering{"OutputByLine", "-oL"},
                      Buffering{"OutputInBlocksOf64Bytes", "-o64"},
                      Buffering{"InputUnbuffered", "-i0"},
                      Buffering{"InputInBlocksOf4Bytes", "-i4"}),
    [](const ::testing::TestParamInfo<Buffering> &info) {
      return std::string(info.param.name);
    });

TEST_P(Stdbuf, SetsTheBufferingItNames) {
  // Output: 100 frames through a pipe leave unbuffered in a write for each
  // piece the program writes, more than one for each line; by line in one
  // for each line; in blocks of 64 bytes in more than one a block, and
  // fewer than one a line. Input: read unbuffered, the program takes no
  // byte beyond the record it stops at, but the one its formatted read
  // looked at, so a shared input goes on for the next command; in blocks
  // of 4 bytes, it takes to the end of the block that holds it. The
  // program writes nothing to its standard error, whose buffering then
  // shows nowhere.
  if (launched() && !statically_linked())
    GTEST_SKIP() << "stdbuf would set up the launcher's streams";
  const Buffering &b = GetParam();
  std::vector<std::string> argv = {"stdbuf", b.option};
  for (const std::string &word : clockface_command())
    argv.push_back(word);
  if (b.option[1] == 'i') {
    // Written whole, before the program reads: a write this small into a
    // pipe is one.
    const std::string shared = "12:34\n12-34\nrest\n";
    const std::vector<std::string> next = {"sh", "-c", "\"$@\"; cat", "sh"};
    argv.insert(argv.begin(), next.begin(), next.end());
    Child child = spawn(argv);
    ASSERT_EQ(write(child.in, shared.data(), shared.size()),
              static_cast<ssize_t>(shared.size()));
    close(child.in);
    const std::string rest = b.option[2] == '0' ? "34\nrest\n" : "rest\n";
    EXPECT_EQ(read_for(child.out, 60000), output_of({"1234"}) + rest);
    EXPECT_EQ(wait_for(child.pid, 60), 0);
    EXPECT_EQ(read_for(child.err, 60000), "");
    close(child.out);
    close(child.err);
    return;
  }
  // Its 21 kB of output fit in the pipe.
  const CountedRun counted = counted_run(argv, 100);
  if (!counted.skip.empty())
    GTEST_SKIP() << counted.skip;
  EXPECT_TRUE(drew_exactly(counted.run, counted.want));
  const std::string &want = counted.want;
  const long writes = counted.writes;
  const long lines = std::count(want.begin(), want.end(), '\n');
  const long blocks = (static_cast<long>(want.size()) + 63) / 64;
  std::printf("%s: %zu bytes, %ld lines, in %ld writes\n", b.option,
              want.size(), lines, writes);
  switch (b.option[2]) {
  case '0':
    EXPECT_GT(writes, lines);
    break;
  case 'L':
    EXPECT_EQ(writes, lines);
    break;
  default:
    EXPECT_GE(writes, blocks);
    EXPECT_LT(writes, lines);
  }
}
