// The program on a terminal, typed at as a person would.
#include <gtest/gtest.h>

#include <csignal>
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

} // namespace

TEST(Terminal, FrameAppearsOnceTheNextLineIsEntered) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // A line-editing terminal as usual, without echo, and without turning
  // line feeds into CR LF, so that what the program writes is what is read.
  termios tio;
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  ASSERT_TRUE(tio.c_lflag & ICANON);
  tio.c_lflag &= ~ECHO;
  tio.c_oflag &= ~ONLCR;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &tio), 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(master);
    login_tty(slave);
    std::signal(SIGPIPE, SIG_DFL);
    execl(clockface_path(), clockface_path(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(slave);

  type(master, "12:34\n");
  EXPECT_EQ(read_for(master, 500), "") << "a frame before the next line";
  type(master, "\n  \n");
  EXPECT_EQ(read_for(master, 300), "") << "blank lines are still white space";
  type(master, "08:15\n");
  EXPECT_EQ(read_for(master, 10000, 212), frame("1234"));
  EXPECT_EQ(read_for(master, 300), "") << "08:15 drawn too early";
  type(master, "\x04"); // Ctrl-D at the start of a line: end of input
  EXPECT_EQ(read_for(master, 10000, 212 + 4), frame("0815") + "end\n");

  EXPECT_EQ(wait_for(pid, 30), 1);
  close(master);
}
