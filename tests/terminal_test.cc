// The program on a terminal, typed at as a person would.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include "support.h"

namespace {

void type(int master, const std::string &keys) {
  ASSERT_EQ(write(master, keys.data(), keys.size()),
            static_cast<ssize_t>(keys.size()));
}

// Starts the program with `args` on a new pseudo-terminal, in its usual
// line-editing mode, with echo only if `echo`, and without turning line
// feeds into CR LF, so that what the program writes (and the terminal
// echoes) is what is read from `master`.
pid_t start_on_terminal(int &master, bool echo,
                        const std::vector<std::string> &args) {
  int slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return -1;
  termios tio;
  if (tcgetattr(slave, &tio) != 0 || !(tio.c_lflag & ICANON))
    return -1;
  if (!echo)
    tio.c_lflag &= ~ECHO;
  tio.c_oflag &= ~ONLCR;
  if (tcsetattr(slave, TCSANOW, &tio) != 0)
    return -1;

  std::vector<std::string> argv = {clockface_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> words;
  for (std::string &word : argv)
    words.push_back(word.data());
  words.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    login_tty(slave);
    std::signal(SIGPIPE, SIG_DFL);
    execv(words[0], words.data());
    _exit(127);
  }
  close(slave);
  return pid;
}

} // namespace

/// Each test types at a fresh program on a terminal of its own, and ends
/// with the program's exit.
class Terminal : public ::testing::Test {
protected:
  void SetUp() override {
    if (launched())
      GTEST_SKIP() << "runs the program itself on the terminal";
    // A build root without /dev/pts, as a plain chroot, has none to give.
    int probe_master, probe_slave;
    if (openpty(&probe_master, &probe_slave, nullptr, nullptr, nullptr) != 0)
      GTEST_SKIP() << "no pseudo-terminal can be opened here ("
                   << std::strerror(errno) << "): is /dev/pts mounted?";
    close(probe_master);
    close(probe_slave);
  }
  // Starts the program on its terminal; false, and the test's failure,
  // if it could not, so that the test stops rather than waits on it.
  bool start(bool echo = false, const std::vector<std::string> &args = {}) {
    pid = start_on_terminal(master, echo, args);
    EXPECT_GT(pid, 0) << "the program could not be started on a terminal";
    return pid > 0;
  }
  void TearDown() override {
    if (pid > 0) {
      EXPECT_EQ(wait_for(pid, 30), 1);
    }
    if (master >= 0)
      close(master);
  }
  int master = -1;
  pid_t pid = -1;
};

TEST_F(Terminal, FrameAppearsOnceTheNextLineIsEntered) {
  ASSERT_TRUE(start());
  type(master, "12:34\n");
  EXPECT_EQ(read_for(master, 500), "") << "a frame before the next line";
  type(master, "\n  \n");
  EXPECT_EQ(read_for(master, 300), "") << "blank lines are still white space";
  type(master, "  08:15\n"); // an indented line counts
  EXPECT_EQ(read_for(master, 60000, 212), frame("1234"));
  EXPECT_EQ(read_for(master, 300), "") << "08:15 drawn too early";
  type(master, "\x04"); // Ctrl-D at the start of a line: end of input
  EXPECT_EQ(read_for(master, 60000, 212 + 4), frame("0815") + "end\n");
}

TEST_F(Terminal, CtrlDInsideALineSendsItAndASecondEndsTheInput) {
  // The first Ctrl-D sends "12:34" without a line feed; the record is not
  // complete until the input ends with the second. With echo, as a terminal
  // is used, the cursor is still after the typed 12:34, so the face's first
  // row follows it on the same line.
  ASSERT_TRUE(start(true));
  type(master, "12:34\x04");
  EXPECT_EQ(read_for(master, 500), "12:34") << "a frame before the input ended";
  type(master, "\x04");
  EXPECT_EQ(read_for(master, 60000, 212 + 4), frame("1234") + "end\n");
}

TEST_F(Terminal, WaitsForTypedInputWhateverItsArguments) {
  // Arguments are not files to read: it waits at the terminal all the same.
  ASSERT_TRUE(start(false, {"--help", "times.txt"}));
  EXPECT_EQ(read_for(master, 500), "") << "it did not wait";
  int wstatus;
  EXPECT_EQ(waitpid(pid, &wstatus, WNOHANG), 0) << "it did not wait";
  type(master, "12:34\n\x04");
  EXPECT_EQ(read_for(master, 60000, 212 + 4), frame("1234") + "end\n");
}
