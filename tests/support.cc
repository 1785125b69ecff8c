#include "support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

const char *clockface_path() {
  return CLOCKFACE_PATH;
}

static int status_of(int wstatus) {
  if (WIFSIGNALED(wstatus))
    return 128 + WTERMSIG(wstatus);
  return WEXITSTATUS(wstatus);
}

Result run_command(const std::vector<std::string> &argv,
                   const std::string &input) {
  // A reader that goes away must not kill the test itself.
  std::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    std::signal(SIGPIPE, SIG_DFL);
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  Result run{"", -1};
  size_t sent = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(fds, in[1] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error("poll failed");
    }
    if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
      if (n > 0)
        sent += n;
      if ((n < 0 && errno != EAGAIN) || sent == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0)
        run.out.append(buf, n);
      else if (n == 0 || errno != EINTR)
        break;
    }
  }
  if (in[1] >= 0)
    close(in[1]);
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = status_of(wstatus);
  return run;
}

Result run_clockface(const std::string &input) {
  return run_command({clockface_path()}, input);
}

// The lit segments of each digit, by name.
static bool lit(int d, const char *segment) {
  static const char *const segments[10] = {
      "top upper-left upper-right lower-left lower-right bottom",
      "upper-right lower-right",
      "top upper-right middle lower-left bottom",
      "top upper-right middle lower-right bottom",
      "upper-left upper-right middle lower-right",
      "top upper-left middle lower-right bottom",
      "top upper-left middle lower-left lower-right bottom",
      "top upper-right lower-right",
      "top upper-left upper-right middle lower-left lower-right bottom",
      "top upper-left upper-right middle lower-right bottom",
  };
  std::string names = std::string(" ") + segments[d] + " ";
  return names.find(std::string(" ") + segment + " ") != std::string::npos;
}

std::string digit_row(int d, int row) {
  std::string cells(5, ' ');
  if (row == 0 || row == 3 || row == 6) {
    const char *bar = row == 0 ? "top" : row == 3 ? "middle" : "bottom";
    bool left = lit(d, bar), right = lit(d, bar);
    if (row <= 3) {
      left = left || lit(d, "upper-left");
      right = right || lit(d, "upper-right");
    }
    if (row >= 3) {
      left = left || lit(d, "lower-left");
      right = right || lit(d, "lower-right");
    }
    if (lit(d, bar))
      cells.replace(1, 3, "---");
    if (left)
      cells[0] = '+';
    if (right)
      cells[4] = '+';
  } else {
    bool upper = row < 3;
    if (lit(d, upper ? "upper-left" : "lower-left"))
      cells[0] = '|';
    if (lit(d, upper ? "upper-right" : "lower-right"))
      cells[4] = '|';
  }
  return cells;
}

std::string frame(const std::string &digits) {
  std::string f;
  for (int row = 0; row < 7; row++) {
    f += digit_row(digits[0] - '0', row) + "  ";
    f += digit_row(digits[1] - '0', row);
    f += row == 2 || row == 4 ? "  o  " : "     ";
    f += digit_row(digits[2] - '0', row) + "  ";
    f += digit_row(digits[3] - '0', row) + "\n";
  }
  return f + "\n\n";
}

std::string output_of(const std::vector<std::string> &times) {
  std::string out;
  for (const std::string &t : times)
    out += frame(t);
  return out + "end\n";
}

std::string escaped(const std::string &s) {
  std::string e;
  for (unsigned char c : s) {
    if (c == '\\')
      e += "\\\\";
    else if (c == '\n')
      e += "\\n";
    else if (c >= 32 && c < 127)
      e += static_cast<char>(c);
    else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      e += hex;
    }
  }
  return e;
}

TempDir::TempDir() {
  std::string tmpl =
      std::filesystem::temp_directory_path() / "clockface.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}
