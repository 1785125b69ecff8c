#include "support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string clockface_path() {
  const char *program = std::getenv("CLOCKFACE_TEST_PROGRAM");
  return program && *program ? program : CLOCKFACE_PATH;
}

std::vector<std::string> clockface_command() {
  std::vector<std::string> argv;
  const char *launcher = std::getenv("CLOCKFACE_TEST_LAUNCHER");
  std::istringstream words(launcher ? launcher : "");
  for (std::string word; words >> word;)
    argv.push_back(word);
  argv.push_back(clockface_path());
  return argv;
}

bool launched() {
  return clockface_command().size() > 1;
}

bool statically_linked() {
  if (std::string(READELF).empty())
    return false;
  Result run = run_command({READELF, "-l", "-W", clockface_path()}, "", 60);
  return run.status == 0 &&
         run.out.find("program interpreter") == std::string::npos;
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double instructions(const std::string &program, const std::string &input,
                    Result *run) {
  Result counted = run_command(
      {VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null", program},
      input, 300);
  if (run)
    *run = counted;
  const std::string key = "Collected : ";
  const size_t at = counted.err.find(key);
  EXPECT_NE(at, std::string::npos) << counted.err;
  return at == std::string::npos
             ? 0.0
             : std::stod(counted.err.substr(at + key.size()));
}

static int status_of(int wstatus) {
  if (WIFSIGNALED(wstatus))
    return 128 + WTERMSIG(wstatus);
  return WEXITSTATUS(wstatus);
}

Child spawn(const std::vector<std::string> &argv,
            const std::function<void()> &setup) {
  // A reader that goes away must not kill the test itself.
  std::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::signal(SIGPIPE, SIG_DFL);
    if (setup)
      setup();
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    dprintf(2, "cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

int wait_for(pid_t pid, int seconds, struct rusage *usage) {
  struct rusage ignored;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool killed = false;
  for (useconds_t pause = 100;; pause = std::min(pause * 2, 50000u)) {
    int wstatus = 0;
    pid_t done = wait4(pid, &wstatus, WNOHANG, usage ? usage : &ignored);
    if (done == pid)
      return status_of(wstatus);
    if (done < 0 && errno != EINTR)
      throw std::runtime_error("wait4 failed");
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      killed = true;
    }
    usleep(pause);
  }
}

Result run_streaming(const std::vector<std::string> &argv,
                     const std::function<bool(std::string &)> &next,
                     int seconds, const std::function<void()> &setup,
                     struct rusage *usage, const Sink &sink) {
  Child child = spawn(argv, setup);
  fcntl(child.in, F_SETFL, O_NONBLOCK);
  auto close_fd = [](int &fd) {
    close(fd);
    fd = -1;
  };

  Result run{"", "", -1};
  std::string piece;
  bool more = next(piece);
  size_t sent = 0;
  if (piece.empty() && !more)
    close_fd(child.in);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buf[65536];
  // Feed the input and drain both outputs until all three are done; poll
  // passes over a stream once it is closed (-1).
  while (child.in >= 0 || child.out >= 0 || child.err >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-child.pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {
        {child.out, POLLIN, 0}, {child.in, POLLOUT, 0}, {child.err, POLLIN, 0}};
    int n = poll(fds, 3, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR)
      throw std::runtime_error("poll failed");
    if (n <= 0)
      continue;
    if (fds[1].revents) {
      ssize_t w = write(child.in, piece.data() + sent, piece.size() - sent);
      if (w > 0)
        sent += w;
      if (w < 0 && errno != EAGAIN) {
        close_fd(child.in); // the program has stopped reading
      } else if (sent == piece.size()) {
        piece.clear();
        sent = 0;
        more = more && next(piece);
        if (piece.empty() && !more)
          close_fd(child.in);
      }
    }
    if (fds[0].revents) {
      ssize_t r = read(child.out, buf, sizeof buf);
      if (r > 0 && sink)
        sink(buf, static_cast<size_t>(r));
      else if (r > 0)
        run.out.append(buf, r);
      else if (r == 0 || errno != EINTR)
        close_fd(child.out);
    }
    if (fds[2].revents) {
      ssize_t r = read(child.err, buf, sizeof buf);
      if (r > 0)
        run.err.append(buf, r);
      else if (r == 0 || errno != EINTR)
        close_fd(child.err);
    }
  }
  for (int fd : {child.in, child.out, child.err})
    if (fd >= 0)
      close(fd);
  run.status = wait_for(child.pid, seconds, usage);
  return run;
}

Result run_tool(const std::vector<std::string> &argv,
                const std::vector<std::string> &env, int seconds) {
  return run_command(argv, "", seconds, [&env] {
    for (const char *name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR"})
      unsetenv(name);
    for (const std::string &setting : env)
      if (setting.find('=') == std::string::npos)
        unsetenv(setting.c_str());
      else
        putenv(const_cast<char *>(setting.c_str()));
  });
}

Result configure_tree(const std::string &dir,
                      const std::vector<std::string> &args) {
  std::vector<std::string> configure = {CMAKE_COMMAND, "-C", SETTINGS, "-S",
                                        SOURCE_DIR,    "-B", dir};
  configure.insert(configure.end(), args.begin(), args.end());
  return run_tool(configure);
}

Result build_tree(const std::string &dir,
                  const std::vector<std::string> &args) {
  Result run = configure_tree(dir, args);
  if (run.status != 0)
    return run;
  return run_tool({CMAKE_COMMAND, "--build", dir});
}

Result run_command(const std::vector<std::string> &argv,
                   const std::string &input, int seconds,
                   const std::function<void()> &setup) {
  return run_streaming(
      argv,
      [&input](std::string &piece) {
        piece = input;
        return false;
      },
      seconds, setup);
}

std::string read_for(int fd, int ms, size_t want) {
  std::string got;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (got.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd pfd = {fd, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
      break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
      break;
    got.append(buf, n);
  }
  return got;
}

Result run_clockface(const std::string &input) {
  return run_command(clockface_command(), input);
}

::testing::AssertionResult ran(const Result &run, const std::string &out) {
  if (run.out == out && run.err.empty() && run.status == 1)
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (run.out != out) {
    size_t at = 0;
    while (at < run.out.size() && at < out.size() && run.out[at] == out[at])
      at++;
    size_t from = at < 40 ? 0 : at - 40;
    failure << "standard output is " << run.out.size() << " bytes, expected "
            << out.size() << "; they part at byte " << at << ":\n  got      \""
            << escaped(run.out.substr(from, 120)) << "\"\n  expected \""
            << escaped(out.substr(from, 120)) << "\"\n";
  }
  if (!run.err.empty())
    failure << "standard error is not empty: \""
            << escaped(run.err.substr(0, 400)) << "\"\n";
  if (run.status != 1)
    failure << "exit status " << run.status << ", expected 1\n";
  return failure;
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
    const bool bar_lit = lit(d, bar);
    bool left = bar_lit, right = bar_lit;
    if (row <= 3) {
      left = left || lit(d, "upper-left");
      right = right || lit(d, "upper-right");
    }
    if (row >= 3) {
      left = left || lit(d, "lower-left");
      right = right || lit(d, "lower-right");
    }
    if (bar_lit)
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

std::string record(const std::string &digits) {
  return digits.substr(0, 2) + ":" + digits.substr(2) + "\n";
}

std::string time_of(long i) {
  char t[8];
  std::snprintf(t, sizeof t, "%02ld%02ld", i / 60 % 24, i % 60);
  return t;
}

std::string said(const Result &run) {
  return run.out + run.err;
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

namespace {

// Before the first test: a program under test that is missing or does not
// start is said once, by name, and no test runs, in place of every test
// failing on empty output.
class ProgramStarts : public ::testing::Environment {
  void SetUp() override {
    const std::string path = clockface_path();
    std::string trouble;
    if (access(path.c_str(), X_OK) != 0) {
      trouble = errno == ENOENT ? "does not exist" : std::strerror(errno);
    } else {
      // Not started: exec failed, or a shell or launcher said why not.
      Result run = run_clockface("");
      if (run.out.empty() &&
          (run.status == 126 || run.status == 127 || !run.err.empty()))
        trouble = "cannot be started: " +
                  run.err.substr(0, run.err.find_last_not_of('\n') + 1);
    }
    if (trouble.empty())
      return;
    std::fflush(stdout);
    std::fprintf(stderr, "the program under test, %s, %s; no test is run\n",
                 path.c_str(), trouble.c_str());
    std::exit(1);
  }
};

[[maybe_unused]] ::testing::Environment *const program_starts =
    ::testing::AddGlobalTestEnvironment(new ProgramStarts);

} // namespace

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

std::vector<pid_t> processes_with(const std::string &entry) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto &dir :
       std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string environ = contents(dir.path().string() + "/environ");
    // Each entry ends with a zero byte; a zombie has none.
    const std::string zero(1, '\0');
    if ((zero + environ).find(zero + entry + zero) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

void write_script(const std::string &path, const std::string &body) {
  std::ofstream(path) << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void stop_each_way(
    const std::function<Child(const std::string &mark, std::string &started)>
        &start,
    const std::function<void(const std::string &what, int status)> &check) {
  static int runs = 0;
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    for (bool group : {false, true}) {
      const std::string what =
          std::string(strsignal(sig)) + (group ? " to the group" : " alone");
      const std::string mark =
          "CLOCKFACE_TEST_RUN=" + std::to_string(getpid()) + "-" +
          std::to_string(runs++);
      std::string started;
      Child child = start(mark, started);
      close(child.in);
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(300);
      while (!std::filesystem::exists(started) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(std::filesystem::exists(started))
          << what << ": it never got under way";
      kill(group ? -child.pid : child.pid, sig);
      const int status = wait_for(child.pid, 60);
      const std::string err = read_for(child.err, 1000);
      close(child.out);
      close(child.err);
      EXPECT_EQ(status, 128 + sig) << what << ": " << err;
      check(what, status);
      const std::vector<pid_t> left = processes_with(mark);
      EXPECT_TRUE(left.empty())
          << what << ": " << left.size() << " of its processes still run";
      for (pid_t pid : left)
        kill(pid, SIGKILL);
    }
  }
}
