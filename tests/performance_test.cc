// Costs that do not drift with the load on the machine: the system calls
// and the instructions a run takes.
#include <gtest/gtest.h>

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

Traced spawn_traced() {
  Child child = spawn(clockface_command(), [] {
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
  // Stopped at the exec: from here on, stop again at the exit.
  ptrace(PTRACE_SETOPTIONS, child.pid, nullptr,
         PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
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

} // namespace

TEST(Performance, WritesComeInBlocksOfThePipeBuffer) {
  if (launched())
    GTEST_SKIP() << "the launcher's system calls would be counted";
  // 2000 frames, 424,004 bytes: the C library sends them through the pipe
  // in blocks of its buffer size, not a write for each frame or line.
  if (access("/proc/self/io", R_OK) != 0)
    GTEST_SKIP() << "this kernel keeps no /proc/PID/io to count writes in";
  std::vector<std::string> times;
  const std::string input = records(2000, times);
  Traced traced = spawn_traced();
  Child child = traced.child;
  if (!traced.started) {
    for (int fd : {child.in, child.out, child.err})
      close(fd);
    GTEST_SKIP() << "this user may not trace the program (ptrace), so its "
                    "writes cannot be counted";
  }
  struct stat pipe_stat;
  ASSERT_EQ(fstat(child.out, &pipe_stat), 0);
  ASSERT_EQ(write(child.in, input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  close(child.in);
  // All of the output is written before the program stops at its exit;
  // the pipe reaches its end only once it is let go.
  const std::string want = output_of(times);
  Result run{read_for(child.out, 60000, want.size()), "", -1};
  long writes = writes_at_exit(child.pid, 60);
  run.out += read_for(child.out, 60000);
  run.status = wait_for(child.pid, 60);
  run.err = read_for(child.err, 60000);
  close(child.out);
  close(child.err);

  EXPECT_TRUE(drew_exactly(run, want));
  const long block = pipe_stat.st_blksize;
  const long blocks = (static_cast<long>(run.out.size()) + block - 1) / block;
  std::printf("%zu bytes in %ld writes, blocks of %ld bytes\n", run.out.size(),
              writes, block);
  EXPECT_GE(writes, blocks);
  EXPECT_LE(writes, blocks + 2);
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
  EXPECT_LE(per_record, number_after(counts, "(budget: at most "));
}
