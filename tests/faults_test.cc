// Faults of the surroundings: broken or odd standard streams, a reader that
// goes away, and input that arrives a piece at a time.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "support.h"

namespace {

// Runs the program on a small input, after `setup` has rearranged its
// standard streams in the child.
Result run_with(const std::string &input, const std::function<void()> &setup) {
  return run_command(clockface_command(), input, 60, setup);
}

void reopen(int fd, const char *path, int flags) {
  int opened = open(path, flags);
  dup2(opened, fd);
  close(opened);
}

} // namespace

// Write failures go unreported: nothing on standard error, and the same
// status as any other run.
TEST(Faults, OutputToAFullDevice) {
  EXPECT_TRUE(drew_exactly(
      run_with("12:34\n08:15\n", [] { reopen(1, "/dev/full", O_WRONLY); }),
      ""));
}

TEST(Faults, OutputClosed) {
  EXPECT_TRUE(drew_exactly(run_with("12:34\n08:15\n", [] { close(1); }), ""));
}

TEST(Faults, InputClosed) {
  EXPECT_TRUE(drew_exactly(run_with("12:34\n", [] { close(0); }), "end\n"));
}

TEST(Faults, InputIsADirectory) {
  // Reading fails at once, which ends the run as the end of input does.
  EXPECT_TRUE(drew_exactly(
      run_with("12:34\n", [] { reopen(0, "/", O_RDONLY); }), "end\n"));
}

TEST(Faults, ReaderGoesAway) {
  // An endless input, and a reader that takes one frame and leaves: the
  // program must be ended by SIGPIPE (status 141), not keep running.
  std::vector<std::string> argv = {
      "/bin/bash", "-c",
      "yes 12:34 | \"$@\" | head -n 9; echo \"${PIPESTATUS[1]}\"", "bash"};
  for (const std::string &word : clockface_command())
    argv.push_back(word);
  Result run = run_command(argv, "", 60);
  EXPECT_EQ(run.out, frame("1234") + "141\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

TEST(Faults, ReaderGoesAwayWithSigpipeIgnored) {
  // With SIGPIPE ignored every write fails unseen, and the program reads
  // its input to the end: all of it is taken, though it is far more than a
  // pipe holds, and the run ends as usual.
  int piece = 0;
  const int pieces = 100;
  Result run = run_streaming(
      clockface_command(),
      [&piece](std::string &input) {
        for (int i = 0; i < 1000 && piece < pieces; i++)
          input += record(time_of(piece * 1000 + i));
        return ++piece <= pieces;
      },
      60,
      [] {
        std::signal(SIGPIPE, SIG_IGN);
        int gone[2];
        if (pipe(gone) == 0) {
          close(gone[0]);
          dup2(gone[1], 1);
          close(gone[1]);
        }
      });
  EXPECT_TRUE(drew_exactly(run, ""));
  EXPECT_EQ(piece, pieces + 1) << "the program stopped reading";
}

TEST(Faults, OutputFlowsWhileInputIsOpen) {
  // A hundred records and the first character of the next: all hundred are
  // complete, and 21,200 bytes of frames overflow any stdio buffer of a
  // pipe, so output must come out before the input is closed.
  std::vector<std::string> times;
  std::string input;
  for (int i = 0; i < 100; i++) {
    times.push_back(time_of(i));
    input += record(times.back());
  }
  input += "1";
  const std::string expected = output_of(times);

  Child child = spawn(clockface_command());
  ASSERT_EQ(write(child.in, input.data(), input.size()),
            static_cast<ssize_t>(input.size()));
  std::string early = read_for(child.out, 30000, 4096);
  EXPECT_GE(early.size(), 4096u) << "no output while the input was open";
  EXPECT_EQ(early, expected.substr(0, early.size()));

  close(child.in);
  std::string all = early + read_for(child.out, 60000);
  close(child.out);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(wait_for(child.pid, 60), 1);
  EXPECT_EQ(read_for(child.err, 10000), "");
  close(child.err);
}
