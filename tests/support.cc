/*
 * Runs programs as child processes for the tests and turns files of the source tree into values
 * they can compare. spawn starts a child with three pipes in a process group of its own,
 * run_streaming feeds and drains it under a deadline, and wait_for reaps it; run_command, run_tool
 * and run_clockface are layers over that path. The table readers build on contents, which gives an
 * empty string for a file it can't open, so several of them report an empty result as a test
 * failure. Two initializers at namespace scope act without being called: one settles the locale
 * that children inherit, the other registers a check that ends the run if the program under test
 * can't start.
 */
#include "support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

bool another_build() {
  // An empty variable counts as unset. clockface_path applies the same rule, so the two agree on
  // which program is under test.
  const char *program = std::getenv("CLOCKFACE_TEST_PROGRAM");
  return program && *program;
}

void TreeTest::SetUp() {
  // A skip raised in SetUp also keeps the test's body from running.
  if (another_build())
    GTEST_SKIP() << "this tests the tree's own build, and the program under "
                    "test is another build's";
}

std::string clockface_path() {
  const char *program = std::getenv("CLOCKFACE_TEST_PROGRAM");
  return program && *program ? program : CLOCKFACE_PATH;
}

std::vector<std::string> clockface_command() {
  std::vector<std::string> argv;
  const char *launcher = std::getenv("CLOCKFACE_TEST_LAUNCHER");
  std::istringstream words(launcher ? launcher : "");
  // The launcher is split at white space, with no quoting: "emu -L /lib" becomes three arguments
  // ahead of the program. The program's path is added whole, so it may hold spaces.
  for (std::string word; words >> word;)
    argv.push_back(word);
  argv.push_back(clockface_path());
  return argv;
}

bool launched() {
  // The program's path is one element by itself, so a second means at least one launcher word. A
  // launcher variable of blanks alone counts as none.
  return clockface_command().size() > 1;
}

bool statically_linked(const std::string &program) {
  if (std::string(READELF).empty())
    return false;
  Result headers = run_command({READELF, "-l", "-W", program}, "", 60);
  Result dynamic = run_command({READELF, "-d", "-W", program}, "", 60);
  // Both runs must succeed, or a readelf that fails and prints nothing would pass for a static
  // program. The dynamic section is searched for needed libraries rather than for being there,
  // since a static position-independent program has one too.
  return headers.status == 0 && dynamic.status == 0 &&
         headers.out.find("program interpreter") == std::string::npos &&
         dynamic.out.find("(NEEDED)") == std::string::npos;
}

bool statically_linked() {
  return statically_linked(clockface_path());
}

// Tries a real link in a folder that goes away on return. why is written only when the answer is
// false.
bool static_link_works(const std::string &compiler, std::string &why) {
  TempDir probe;
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before the compiler reads it.
  std::ofstream(probe.path + "/probe.cc") << "int main() { return 0; }\n";
  Result link = run_command({compiler, "-static", "-o", probe.path + "/probe",
                             probe.path + "/probe.cc"},
                            "", 120);
  if (link.status == 0)
    return true;
  // Trailing newlines are cut from the compiler's message. If it is empty or all newlines,
  // find_last_not_of gives npos, adding 1 wraps to 0, and the message becomes empty.
  why = "the compiler cannot link a program statically here (on Fedora "
        "and openSUSE, glibc-static brings the C library's archive): " +
        link.err.substr(0, link.err.find_last_not_of('\n') + 1);
  return false;
}

// A file that is missing or unreadable gives the same empty string as an empty one, without an
// error. Callers that must tell them apart have to check for themselves.
std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string bench_counts(const std::string &program, bool smoke) {
  std::vector<std::string> argv = {"bash", SOURCE_DIR "/bench/bench.sh",
                                   "--no-timing", program};
  if (smoke)
    argv.insert(argv.begin() + 2, "--smoke");
  Result run = run_command(argv, "", 300);
  EXPECT_EQ(run.status, 0) << all_output(run);
  EXPECT_EQ(run.err, "");
  return run.out;
}

// Reads the number after the first place the label occurs. strtod skips leading blanks and stops
// at the first character that can't belong to a number, so "took: 12ms" with the label "took:"
// gives 12; text that is no number gives 0. A missing label fails the test and gives -1, as EXPECT
// does not stop the caller.
double number_after(const std::string &text, const std::string &label) {
  const size_t at = text.find(label);
  EXPECT_NE(at, std::string::npos) << "no " << label << " in:\n" << text;
  if (at == std::string::npos)
    return -1;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Follows the shell's convention for a program ended by a signal: SIGKILL, number 9, gives 137. A
// program that itself exits with 137 looks the same.
static int status_of(int wstatus) {
  if (WIFSIGNALED(wstatus))
    return 128 + WTERMSIG(wstatus);
  return WEXITSTATUS(wstatus);
}

// The caller owns what is returned: it must close the three descriptors and reap the pid. The
// child leads a group numbered by its own pid, so kill(-pid) reaches its descendants too, as long
// as they stay in that group.
Child spawn(const std::vector<std::string> &argv,
            const std::function<void()> &setup) {
  // A reader that goes away must not kill the test itself.
  std::signal(SIGPIPE, SIG_IGN);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of programs started from here. The copies dup2 makes on
  // 0, 1 and 2 lack the flag and stay open. Without it the child would hold the writing end of its
  // own input and never see it end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Done here and again in the parent, so that the group exists whichever of the two runs first.
    // A kill(-pid) sent before that would find no group.
    setpgid(0, 0);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // An ignored signal stays ignored across exec, so the parent's setting would otherwise reach
    // the program under test.
    std::signal(SIGPIPE, SIG_DFL);
    // Runs after the streams are in place, so what it prints goes to the pipes, and before exec,
    // so changes to the environment touch the child alone.
    if (setup)
      setup();
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    dprintf(2, "cannot run %s: %s\n", args[0], std::strerror(errno));
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be run or written twice. 127 is the shell's status for a command not found, and
    // ProgramStarts looks for it.
    _exit(127);
  }
  setpgid(pid, pid);
  // The parent gives up the child's ends. If it kept the writing ends of the output pipes, its
  // reads would never come to an end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// Polls for the child's end instead of blocking, so that it can act on the deadline. Past it the
// whole group is killed once, and the loop goes on until the child is reaped; a child ended that
// way gives 137.
int wait_for(pid_t pid, int seconds, struct rusage *usage) {
  struct rusage ignored;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool killed = false;
  // The pause doubles from 100 microseconds and is held at 50000: 100, 200, 400, up to 25600, then
  // 50000. Short programs are noticed quickly and long ones cost little polling.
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

// next puts the next piece of input into its argument and returns whether more may follow; it is
// asked again once the piece is written in full. With a sink, standard output goes there as it
// arrives and the result's out stays empty. A program still running at the deadline is killed with
// its group and shows up as status 137.
Result run_streaming(const std::vector<std::string> &argv,
                     const std::function<bool(std::string &)> &next,
                     int seconds, const std::function<void()> &setup,
                     struct rusage *usage, const Sink &sink) {
  Child child = spawn(argv, setup);
  // A blocking write of a large piece could wait for room in the pipe while the child waits for
  // its own output to be read, and neither would move again.
  fcntl(child.in, F_SETFL, O_NONBLOCK);
  auto close_fd = [](int &fd) {
    close(fd);
    fd = -1;
  };

  Result run{"", "", -1};
  std::string piece;
  bool more = next(piece);
  size_t sent = 0;
  // An empty piece with more to come leaves the input open: the loop then writes nothing and asks
  // next again. Only an empty piece with no more to come ends the input.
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
    // Nothing is ready, by timeout or by an interrupted call. The top of the loop measures the
    // time left again and ends the run if there is none.
    if (n <= 0)
      continue;
    // Any event counts, not just room to write: when the reader has gone, poll reports an error,
    // and the write below then fails and closes the input. spawn has SIGPIPE ignored, so that
    // write returns instead of ending the tests.
    if (fds[1].revents) {
      ssize_t w = write(child.in, piece.data() + sent, piece.size() - sent);
      if (w > 0)
        sent += w;
      if (w < 0 && errno != EAGAIN) {
        close_fd(child.in); // the program has stopped reading
      } else if (sent == piece.size()) {
        // The piece is cleared first, so that it is empty if next is not asked. Once next has
        // returned false it is not called again. For run_command with "12:34\n", six bytes go out,
        // the piece is cleared, more is false, and the input is closed.
        piece.clear();
        sent = 0;
        more = more && next(piece);
        if (piece.empty() && !more)
          close_fd(child.in);
      }
    }
    if (fds[0].revents) {
      // The end of file comes when the last holder of the writing end closes it. A background
      // process that inherited the stream thus keeps this loop going after the program has ended,
      // up to the deadline.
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
  // Only a break at the deadline leaves any of these open; otherwise the loop has closed them all.
  for (int fd : {child.in, child.out, child.err})
    if (fd >= 0)
      close(fd);
  // The wait has the full number of seconds again, for a program that closes its streams but lives
  // on, so the call can last about twice as long as asked.
  run.status = wait_for(child.pid, seconds, usage);
  return run;
}

namespace {

// A locale that the environment names and the system lacks, as a build
// under reprotest's varied LC_ALL may meet: every shell the tests start
// would warn of it on its standard error, which the tests compare, and
// no tool would take it. The tests' children take the C locale instead.
// The program itself reads no locale.
[[maybe_unused]] const bool locale_taken = [] {
  if (std::setlocale(LC_ALL, "") != nullptr) {
    // The probe has changed this process's own locale. It is put back to C, as number_after's
    // strtod takes its decimal point from the locale.
    std::setlocale(LC_ALL, "C");
    return true;
  }
  // LC_ALL outranks LANG and the other LC_ variables, so this one setting is enough for children
  // started later.
  setenv("LC_ALL", "C", 1);
  return false;
}();

} // namespace

// The settings are copied into the returned function, which is meant to run in the child between
// fork and exec. "NAME=value" sets, splitting at the first equals sign, so "A=b=c" sets A to
// "b=c"; a bare "NAME" unsets.
std::function<void()> tool_environment(std::vector<std::string> env) {
  return [env] {
    // An outer make or package build may have set these, and they would change how an inner build
    // runs or where it installs. They go first, so a caller's own setting of one still holds.
    for (const char *name : {"MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DESTDIR"})
      unsetenv(name);
    for (const std::string &setting : env)
      if (setting.find('=') == std::string::npos)
        unsetenv(setting.c_str());
      else
        setenv(setting.substr(0, setting.find('=')).c_str(),
               setting.substr(setting.find('=') + 1).c_str(), 1);
  };
}

Result run_tool(const std::vector<std::string> &argv,
                const std::vector<std::string> &env, int seconds) {
  return run_command(argv, "", seconds, tool_environment(env));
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
  // A failed configure is handed back as the result and nothing is built, so the caller has one
  // status to check for both steps.
  if (run.status != 0)
    return run;
  return run_tool({CMAKE_COMMAND, "--build", dir});
}

std::string script_checkout(const std::string &dir) {
  // After sh -c, the first argument becomes $0 and the next $1, so the two folders reach the
  // script as values and need no quoting in its text. HOME is the new folder, which keeps the
  // user's git settings out; that is why the commit is given its name and address on the command
  // line.
  Result made = run_tool(
      {"sh", "-c",
       "mkdir -p \"$0/packaging\" && cp -r \"$1/tools\" \"$0/\" && "
       "cd \"$1\" && cp --parents packaging/kinds packaging/signing-key "
       "packaging/signature "
       "packaging/contract.sh "
       "packaging/*/kind.sh packaging/*/needs "
       "\"$0/\" && cd \"$0\" && git init -q && git add tools packaging && "
       "git -c user.name=t -c user.email=t@example.invalid commit -q -m tools",
       dir, SOURCE_DIR},
      {"GIT_CEILING_DIRECTORIES=" + dir, "HOME=" + dir});
  EXPECT_EQ(made.status, 0) << all_output(made);
  return dir + "/tools/release.sh";
}

std::vector<Need> needs() {
  std::vector<std::string> tables = {"tools/needs"};
  for (const Kind &kind : kinds())
    tables.push_back("packaging/" + kind.name + "/needs");
  std::vector<Need> all;
  for (const std::string &table : tables) {
    std::istringstream lines(contents(SOURCE_DIR "/" + table));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Need need{table, "", {}};
      if (!(words >> need.user) || need.user[0] == '#')
        continue;
      // A word "gcc:gcc-c++" gives the pair "gcc" and "gcc-c++". In a word without a colon find
      // gives npos, and npos + 1 wraps to 0, so both halves are the whole word.
      for (std::string word; words >> word;)
        need.words.push_back(
            {word.substr(0, word.find(':')), word.substr(word.find(':') + 1)});
      all.push_back(need);
    }
  }
  return all;
}

// Joins the packages with spaces in the order of the tables. A package named twice appears twice.
std::string needed_packages(const std::string &who, const std::string &path) {
  std::string packages;
  for (const Need &need : needs())
    for (const auto &[what, package] : need.words)
      if (need.user == who && what == path)
        packages += (packages.empty() ? "" : " ") + package;
  EXPECT_FALSE(packages.empty()) << "tools/needs names nothing for " << path;
  return packages;
}

namespace {

// The lines of the table `path` but its comments and empty lines, each
// as its fields, which "|" parts, with at least `fields` of them.
std::vector<std::vector<std::string>> table_lines(const std::string &path,
                                                  size_t fields) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream table(contents(path));
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f;
    // getline drops an empty field at the very end, so one more separator is added: "a|b|" becomes
    // "a|b||" and yields "a", "b" and "", while "a|b" still yields two.
    std::istringstream split(line + "|");
    for (std::string field; std::getline(split, field, '|');)
      f.push_back(field);
    EXPECT_GE(f.size(), fields) << path << ": " << line;
    // The check above does not stop the function, so a short line is padded to keep the callers'
    // indexes in range. Extra fields are kept.
    f.resize(std::max(f.size(), fields));
    // The untouched line goes last, after the fields; architectures takes it from there with
    // back().
    f.push_back(line);
    lines.push_back(f);
  }
  EXPECT_FALSE(lines.empty()) << path << " has no line";
  return lines;
}

} // namespace

std::vector<Architecture> architectures() {
  // The fields by the names the table's header gives them, in its
  // order, as lib.sh's arch_fields reads them: "#   NAME  what it is".
  const std::string path = SOURCE_DIR "/tools/architectures";
  std::map<std::string, size_t> at;
  std::istringstream header(contents(path));
  bool named = false;
  for (std::string line;
       std::getline(header, line) && (line.empty() || line[0] == '#');) {
    // Names count only after this sentence. In "#   machine  what it is" the name starts at
    // position 4, must begin with a lowercase letter and ends at the next space. It is stored with
    // the number of names before it, so the first gets index 0, and a repeated name changes
    // nothing.
    if (line.find("The fields, parted by") != std::string::npos)
      named = true;
    else if (named && line.rfind("#   ", 0) == 0 && line.size() > 4 &&
             std::islower(static_cast<unsigned char>(line[4])))
      at.emplace(line.substr(4, line.find(' ', 4) - 4), at.size());
  }
  std::vector<Architecture> all;
  for (const auto &f : table_lines(path, at.size())) {
    // A field added anywhere is passed over; one of these gone is a fault.
    const auto field = [&](const char *name) {
      const auto found = at.find(name);
      if (found == at.end()) {
        ADD_FAILURE() << path << "'s header names no field " << name;
        return std::string();
      }
      // In range, since table_lines was asked for as many fields as the header has names and pads
      // what is short.
      return f[found->second];
    };
    all.push_back({field("machine"), field("triplet"), field("debian"),
                   field("qemu"), field("elf"), field("pie"), field("libc"),
                   field("packages"), field("serves"), f.back()});
  }
  return all;
}

std::vector<Kind> kinds() {
  std::vector<Kind> all;
  for (const auto &f : table_lines(SOURCE_DIR "/packaging/kinds", 3))
    all.push_back({f[0], f[1], f[2]});
  return all;
}

// The space belongs to the prefix compared, so asking for "key" does not match a line "keys x".
// The first match wins, and the value is the rest of its line, spaces included.
std::string signature_setting(const std::string &name) {
  std::istringstream lines(contents(SOURCE_DIR "/packaging/signature"));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + " ", 0) == 0)
      return line.substr(name.size() + 1);
  ADD_FAILURE() << "packaging/signature names no " << name;
  return "";
}

std::string signature_suffix() {
  return signature_setting("suffix");
}

std::vector<std::string> static_library_licenses() {
  std::vector<std::string> licenses;
  for (const auto &f : table_lines(SOURCE_DIR "/packaging/static/libraries", 7))
    licenses.push_back(f[2]);
  return licenses;
}

// An unknown name, an empty value and a missing file all give an empty string, and unlike
// signature_setting this reports no failure.
std::string project_fact(const std::string &tree, const std::string &name) {
  std::istringstream facts(contents(tree + "/project-facts"));
  for (std::string line; std::getline(facts, line);)
    if (line.rfind(name + "=", 0) == 0)
      return line.substr(name.size() + 1);
  return "";
}

std::vector<Release> changelog_releases() {
  std::vector<Release> releases;
  std::istringstream lines(contents(SOURCE_DIR "/CHANGELOG.md"));
  for (std::string line; std::getline(lines, line);) {
    char version[64];
    std::tm day{};
    // All four parts must be read, which passes over headings without a date. The width of 63
    // leaves room in the array for the closing zero.
    if (std::sscanf(line.c_str(), "## %63s (%d-%d-%d)", version, &day.tm_year,
                    &day.tm_mon, &day.tm_mday) == 4) {
      // struct tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2 and 5.
      // timegm takes it as midnight UTC, so the result does not depend on the machine's time zone.
      day.tm_year -= 1900;
      day.tm_mon -= 1;
      releases.push_back({version, static_cast<long>(timegm(&day))});
    }
  }
  EXPECT_FALSE(releases.empty()) << "CHANGELOG.md has no dated entry";
  return releases;
}

// Drops whatever is not a letter or digit and raises the letter that follows: "no-timing run 2"
// gives "NoTimingRun2". Different texts can meet in one name, as "a b" and "a-b" both give "AB",
// and GoogleTest refuses repeated parameter names.
std::string test_name(const std::string &text) {
  std::string name;
  bool next_up = true;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name +=
          next_up
              ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : c;
      next_up = false;
    } else {
      next_up = true;
    }
  }
  return name;
}

std::string plain_tree() {
  // A tree named by the environment is taken as it is, with no build and no check.
  if (const char *built = std::getenv("CLOCKFACE_PLAIN_TREE"))
    return built;
  const std::string dir = PLAIN_TREE;
  std::vector<std::string> args;
  std::istringstream listed(PLAIN_ARGS);
  for (std::string arg; listed >> arg;)
    args.push_back(arg);
  Result built = build_tree(dir, args);
  EXPECT_EQ(built.status, 0) << "plain: " << all_output(built);
  return built.status == 0 ? dir : "";
}

bool checkout(std::string &why) {
  Result top = run_command(
      {"git", "-C", SOURCE_DIR, "rev-parse", "--show-toplevel"}, "");
  // The source folder must itself be the top of the checkout, not just lie within some other
  // repository. Both paths are resolved, so a symbolic link on the way makes no difference. The
  // status comes first, since canonical throws on a path that does not exist.
  if (top.status == 0 &&
      std::filesystem::canonical(top.out.substr(0, top.out.find('\n'))) ==
          std::filesystem::canonical(SOURCE_DIR))
    return true;
  why = std::string("the release is made from a git checkout, and ") +
        SOURCE_DIR + " is not one that git here takes";
  return false;
}

Unfolded unfolded_by_line(const std::string &text) {
  Unfolded u;
  int line = 1;
  for (char c : text) {
    const char put = c == '\n' ? ' ' : c;
    if (!(put == ' ' && !u.text.empty() && u.text.back() == ' ')) {
      u.text += put;
      u.line.push_back(line);
    }
    if (c == '\n')
      line++;
  }
  return u;
}

std::string unfolded(const std::string &text) {
  return unfolded_by_line(text).text;
}

Result run_command(const std::vector<std::string> &argv,
                   const std::string &input, int seconds,
                   const std::function<void()> &setup) {
  // The whole input is the one piece, and false says nothing follows. An empty input is therefore
  // closed at once. Holding it by reference is enough, as run_streaming is done with the function
  // when it returns.
  return run_streaming(
      argv,
      [&input](std::string &piece) {
        piece = input;
        return false;
      },
      seconds, setup);
}

// Stops at enough bytes, the end of the stream, an error or the deadline, and returns what it has;
// the caller can't tell which it was. It reads in blocks, so it may return more than want.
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
  // Each input is kept, where $CLOCKFACE_CORPUS names a folder, as a case
  // of the corpus that a program of another architecture is compared on:
  // the test's name, then the number of the run in it.
  const char *corpus = std::getenv("CLOCKFACE_CORPUS");
  const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no name to file the input under, so nothing is kept; the start
  // check in ProgramStarts is such a call.
  if (corpus && *corpus && test) {
    static std::map<std::string, int> runs;
    std::string name =
        std::string(test->test_suite_name()) + "." + test->name();
    // Names of parameterized tests hold slashes, which would be read as folders.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path =
        std::string(corpus) + "/" + name + "." + std::to_string(++runs[name]);
    std::ofstream kept(path, std::ios::binary);
    kept << input;
    // Closed before the check, so that a write which fails only when the buffer is flushed is
    // noticed too.
    kept.close();
    EXPECT_TRUE(kept) << "cannot keep the case " << path;
  }
  return run_command(clockface_command(), input);
}

::testing::AssertionResult drew_exactly(const Result &run,
                                        const std::string &out) {
  // The status expected after a drawing is 1, so a program that draws correctly and exits with 0
  // fails here.
  if (run.out == out && run.err.empty() && run.status == 1)
    return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (run.out != out) {
    size_t at = 0;
    while (at < run.out.size() && at < out.size() && run.out[at] == out[at])
      at++;
    // Starts up to 40 bytes before the difference and shows 120: a difference at byte 100 shows
    // bytes 60 to 179 of each side. The start can't pass the end of the shorter text, so substr
    // does not throw.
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

std::string all_output(const Result &run) {
  return run.out + run.err;
}

std::string escaped(const std::string &s) {
  std::string e;
  for (unsigned char c : s) {
    // A backslash is doubled, so that a backslash followed by n in the output can be told from a
    // real newline.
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
      // Any drawing counts as started, whatever the status, and is left for the tests to judge.
      // 126 and 127 are the shell's statuses for a command that can't be executed or isn't found.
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

// Registered during static initialization, so a test program gets the check by linking this code.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment *const program_starts =
    ::testing::AddGlobalTestEnvironment(new ProgramStarts);

} // namespace

TempDir::TempDir() {
  std::string tmpl =
      std::filesystem::temp_directory_path() / "clockface.XXXXXX";
  // mkdtemp writes the final name over the six X's, so it needs the string's own writable buffer.
  if (mkdtemp(tmpl.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The form with an error code is used because a destructor must not throw; a folder that can't
  // be removed is left behind.
  std::filesystem::remove_all(path, ignored);
}

// Looks for the exact entry in each process's environment. Children inherit it, so descendants are
// found even after they have left the group, unless they were started with a different
// environment.
std::vector<pid_t> processes_with(const std::string &entry) {
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto &dir :
       std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = dir.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string variables = contents(dir.path().string() + "/environ");
    // Each entry ends with a zero byte; a zombie has none.
    const std::string zero(1, '\0');
    // The zero put in front lets the first entry match like the rest, and the one on each side
    // demands the whole entry: "RUN=1" matches neither "RUN=12" nor "MYRUN=1".
    if ((zero + variables).find(zero + entry + zero) != std::string::npos)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

Files files_below(const std::string &dir) {
  namespace fs = std::filesystem;
  Files files;
  if (!fs::exists(dir))
    return files;
  // Folders are not listed themselves, but a symbolic link to one is, and the walk does not follow
  // it. The paths are relative to dir and sorted, so two lists can be compared directly.
  for (const auto &entry : fs::recursive_directory_iterator(dir))
    if (!entry.is_directory() || entry.is_symlink())
      files.push_back(fs::relative(entry.path(), dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

Files prefixed(const std::string &dir, const Files &files) {
  Files below;
  for (const std::string &file : files)
    below.push_back(
        (std::filesystem::path(dir).relative_path() / file).string());
  return below;
}

Files installed_below(const std::string &build, const std::string &list,
                      const std::string &prefix) {
  std::istringstream listed(contents(build + "/" + list));
  Files files;
  // An absolute line loses its slash and a relative one goes below the prefix: with "/usr",
  // "/etc/x" becomes "etc/x" and "bin/y" becomes "usr/bin/y".
  for (std::string path; std::getline(listed, path);)
    files.push_back(path[0] == '/' ? path.substr(1)
                                   : prefixed(prefix, {path}).front());
  EXPECT_FALSE(files.empty()) << build << "/" << list << " lists none";
  std::sort(files.begin(), files.end());
  return files;
}

std::string gunzipped(const std::string &path) {
  Result run = run_command({"gzip", "-dc", path}, "");
  EXPECT_EQ(run.status, 0) << path << ": " << run.err;
  return run.out;
}

void expect_program_and_manual(const std::string &base) {
  namespace fs = std::filesystem;
  const fs::path program = base + "/bin/clockface";
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec,
            fs::perms::none);
  EXPECT_TRUE(drew_exactly(run_command({program.string()}, "12:34\n"),
                           output_of({"1234"})));
  // Gzipped, unless the tree was set up to leave it as it is.
  const std::string manual = base + "/share/man/man1/clockface.1";
  EXPECT_EQ(fs::exists(manual) ? contents(manual) : gunzipped(manual + ".gz"),
            contents(BINARY_DIR "/man/clockface.1"));
}

Files broken_links(const std::string &path) {
  namespace fs = std::filesystem;
  Files broken;
  const std::string text = contents(path);
  for (size_t at = 0; (at = text.find("](", at)) != std::string::npos;) {
    // Moves past the opening mark, so the loop advances even when the target is skipped.
    at += 2;
    std::string target = text.substr(at, text.find(')', at) - at);
    // The part after "#" is dropped, so "guide.md#use" is checked as "guide.md". A link within the
    // page leaves nothing and is skipped.
    target = target.substr(0, target.find('#'));
    if (target.empty() || target.find("://") != std::string::npos ||
        target.rfind("mailto:", 0) == 0)
      continue;
    if (!fs::exists(fs::path(path).parent_path() / target))
      broken.push_back(target);
  }
  return broken;
}

void expect_installed_readme(const std::string &path) {
  const std::string readme = contents(path);
  EXPECT_EQ(readme.rfind("# clockface " PROJECT_VERSION "\n", 0), 0u)
      << path << ":\n"
      << readme;
  EXPECT_NE(readme.find("`man clockface`"), std::string::npos) << readme;
  // It says where the license is, wherever this way of installing puts it:
  // beside it as LICENSE or as Debian's copyright, or apart, where a
  // distribution keeps licenses apart.
  namespace fs = std::filesystem;
  const fs::path doc = fs::path(path).parent_path();
  // Line breaks are folded, so a name that holds a space is found even where the text wraps inside
  // it.
  const std::string text = unfolded(readme);
  bool found = false;
  // Two folders up from share/doc/clockface is share, so the last place is
  // share/licenses/clockface. Each license file that exists must be named, and at least one must
  // exist.
  for (const auto &[file, named] :
       {std::pair<fs::path, std::string>{doc / "LICENSE", "`LICENSE`"},
        {doc / "copyright", "`copyright`"},
        {doc.parent_path().parent_path() / "licenses/clockface/LICENSE",
         "`/usr/share/licenses/clockface/`"}})
    if (fs::exists(file)) {
      found = true;
      EXPECT_NE(text.find(named), std::string::npos)
          << path << " does not name " << named << ", where the license is";
    }
  EXPECT_TRUE(found) << "no license where " << path << " could say";
  EXPECT_EQ(broken_links(path), Files{}) << path;
}

std::string make_package(const std::string &build, const std::string &dir) {
  Result pack = run_tool({CMAKE_COMMAND, "-DBUILD=" + build, "-DOUT=" + dir,
                          "-P", SOURCE_DIR "/packaging/debian/package.cmake"});
  EXPECT_EQ(pack.status, 0) << all_output(pack);
  // The order of a folder's entries is unspecified, so dir should hold no other .deb, or an older
  // one may be returned.
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".deb")
      return entry.path().string();
  ADD_FAILURE() << "no .deb made in " << dir;
  return "";
}

void write_script(const std::string &path, const std::string &body) {
  // The stream is closed at the end of the statement, before the script can be run; Linux refuses
  // to execute a file that is open for writing.
  std::ofstream(path) << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Tries three signals, each sent to the child alone and to its group. start must put mark into the
// child's environment, or leftovers can't be found, and must set started to a path that the child
// creates once it is under way. check runs after the child has been reaped and before the search
// for leftovers.
void stop_each_way(
    const std::function<Child(const std::string &mark, std::string &started)>
        &start,
    const std::function<void(const std::string &what, int status)> &check) {
  // Kept across calls, so that with the pid each run in this process has a mark of its own.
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
      // A script that ends before it is under way is not waited for.
      int ended = 0;
      pid_t gone = 0;
      while (!std::filesystem::exists(started) &&
             std::chrono::steady_clock::now() < deadline &&
             (gone = waitpid(child.pid, &ended, WNOHANG)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // waitpid has already reaped this child, so wait_for would find none and throw. The
      // remaining combinations are given up.
      if (gone == child.pid) {
        ADD_FAILURE() << what << ": it ended before it got under way: "
                      << read_for(child.err, 1000);
        close(child.out);
        close(child.err);
        return;
      }
      EXPECT_TRUE(std::filesystem::exists(started))
          << what << ": it never got under way";
      kill(group ? -child.pid : child.pid, sig);
      const int status = wait_for(child.pid, 60);
      const std::string err = read_for(child.err, 1000);
      close(child.out);
      close(child.err);
      // Holds both for a child that dies of the signal and for one that cleans up and exits with
      // that status: 129 for SIGHUP, 130 for SIGINT, 143 for SIGTERM.
      EXPECT_EQ(status, 128 + sig) << what << ": " << err;
      check(what, status);
      const std::vector<pid_t> left = processes_with(mark);
      EXPECT_TRUE(left.empty())
          << what << ": " << left.size() << " of its processes still run";
      // Survivors are killed after being reported, so they don't run on beside later tests.
      for (pid_t pid : left)
        kill(pid, SIGKILL);
    }
  }
}
