// Helpers shared by the tests: running the built program, and an
// independent description of the frames it should draw.
#ifndef CLOCKFACE_TESTS_SUPPORT_H_
#define CLOCKFACE_TESTS_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "oracle.h"

/// What a run of the program gave back.
struct Result {
  std::string out; ///< everything written to standard output
  std::string err; ///< everything written to standard error
  int status;      ///< exit status, or 128 + the signal that ended it
};

/// Runs the program under test with `input` on standard input. Where
/// $CLOCKFACE_CORPUS names a folder, `input` is also written there, a
/// file a run named by the test: the corpus of the program's cases.
Result run_clockface(const std::string &input);

/// Succeeds when `run` wrote exactly `out` to standard output, nothing to
/// standard error, and exited with status 1, as every run of the program
/// must; otherwise says where it differs.
::testing::AssertionResult drew_exactly(const Result &run,
                                        const std::string &out);

/// Runs `argv` with `input` on standard input, collecting standard output
/// and standard error apart. A run still going after `seconds` is killed,
/// with all it started. `setup`, if given, runs in the child just before
/// exec.
Result run_command(const std::vector<std::string> &argv,
                   const std::string &input, int seconds = 120,
                   const std::function<void()> &setup = {});

/// The child setup that gives a build tool `env` ("NAME=value", or
/// "NAME" to remove it) and takes away what an outer make or install
/// would hand down: MAKEFLAGS, MFLAGS, MAKELEVEL, DESTDIR.
std::function<void()> tool_environment(std::vector<std::string> env);

/// Runs a build tool (cmake, cpack, ctest) as run_command does, with
/// `env` ("NAME=value", or "NAME" to remove it) set in its environment and
/// without what an outer make or install would hand down: MAKEFLAGS, MFLAGS,
/// MAKELEVEL, DESTDIR.
Result run_tool(const std::vector<std::string> &argv,
                const std::vector<std::string> &env = {}, int seconds = 300);

/// Configures a build tree of its own in `dir`, set up as this one is
/// (compiler, build type, flags, options) with `args` added.
Result configure_tree(const std::string &dir,
                      const std::vector<std::string> &args = {});

/// Configures a tree as configure_tree does and builds it. Returns the
/// first step that failed, or the build.
Result build_tree(const std::string &dir,
                  const std::vector<std::string> &args = {});

/// The tree "plain", built as this one is without its tests, which the
/// tests that install or package share. Under ctest the fixture
/// Trees.Plain builds it, and names it in $CLOCKFACE_PLAIN_TREE; the
/// tests that use it run side by side, as they write nothing into it but
/// their install manifests. Run alone, a test builds it itself. "" after
/// a failure, which is reported.
std::string plain_tree();

/// True when the source tree is the top of a git checkout that git here
/// takes, as the source release needs; else false, with `why`.
bool checkout(std::string &why);

/// `text` with CMake's folding of a long message undone: line feeds and
/// runs of blanks become one blank.
std::string unfolded(const std::string &text);

/// `text` unfolded, with the line of `text` that each character of it
/// came from, counted from 1.
struct Unfolded {
  std::string text;
  std::vector<int> line;
};
Unfolded unfolded_by_line(const std::string &text);

/// Takes standard output a piece at a time, in place of Result::out.
using Sink = std::function<void(const char *, size_t)>;

/// Runs `argv` on the input that `next` makes a piece at a time, so that no
/// more than a piece is held: each call stores the next piece in its
/// argument and returns false with the last one. Standard output goes to
/// `sink` if given, else into the result; `seconds`, `setup` and `usage`
/// are as for spawn and wait_for.
Result run_streaming(const std::vector<std::string> &argv,
                     const std::function<bool(std::string &)> &next,
                     int seconds = 120, const std::function<void()> &setup = {},
                     struct rusage *usage = nullptr, const Sink &sink = {});

/// What can be read from `fd` within `ms` milliseconds, stopping early at
/// its end or once `want` bytes have come.
std::string read_for(int fd, int ms, size_t want = SIZE_MAX);

/// A started process, with pipes to its standard input and from its
/// standard output and standard error.
struct Child {
  pid_t pid;
  int in;
  int out;
  int err;
};

/// Starts `argv` (its first word looked up in PATH) in a process group of its
/// own, with SIGPIPE at its default disposition. `setup`, if given, runs in the
/// child just before exec and may replace the standard streams.
Child spawn(const std::vector<std::string> &argv,
            const std::function<void()> &setup = {});

/// Waits for `pid` and returns its exit status, or 128 + the signal that
/// ended it. After `seconds` the process group is killed. With `usage`, the
/// child's resource usage is stored there.
int wait_for(pid_t pid, int seconds, struct rusage *usage = nullptr);

/// Path of the program under test: $CLOCKFACE_TEST_PROGRAM if set, else
/// the one this tree built.
std::string clockface_path();

/// True when the program under test is another build's, named in
/// $CLOCKFACE_TEST_PROGRAM: a static program or a package's.
bool another_build();

/// The tests of this tree's build, install, documents and scripts, rather
/// than of the program under test: they skip when that is another build's.
class TreeTest : public ::testing::Test {
protected:
  void SetUp() override;
};

/// The command that runs the program under test: the launcher named in
/// $CLOCKFACE_TEST_LAUNCHER (words parted by blanks, such as an emulator
/// and its options), if any, then clockface_path().
std::vector<std::string> clockface_command();

/// True when the program runs under a launcher, whose own memory, system
/// calls and instructions would be measured in place of the program's.
bool launched();

/// True when `program` is statically linked: it asks for no program
/// interpreter and needs no shared library, so it loads none, preloaded
/// or not. The tests' one check of it; tools/lib.sh's static_program is
/// the scripts'.
bool statically_linked(const std::string &program);

/// True when the program under test is statically linked.
bool statically_linked();

/// True when `compiler` links a program statically, as a static build
/// needs (the C library's static archive is there); else false, with
/// `why`.
bool static_link_works(const std::string &compiler, std::string &why);

/// The bytes of the file at `path`; empty if it cannot be read.
std::string contents(const std::string &path);

/// What bench/bench.sh prints of the instructions `program` executes
/// under callgrind, with the small counts of --smoke if `smoke`; a failed
/// run is reported.
std::string bench_counts(const std::string &program, bool smoke);

/// The number that follows `label` in `text`, or -1 if none does, which is
/// reported.
double number_after(const std::string &text, const std::string &label);

/// Everything `run` wrote, standard output then standard error, for the
/// message of a failed command.
std::string all_output(const Result &run);

/// The bytes of `s` with everything outside printable ASCII escaped.
std::string escaped(const std::string &s);

/// The processes of this user that carry `entry` ("NAME=value") in their
/// environment: whatever a child started with it set, however far down.
std::vector<pid_t> processes_with(const std::string &entry);

/// Stops a script with each of HUP, INT and TERM, sent to it alone (as
/// kill PID sends it) and to its process group (as Ctrl-C does): `start`
/// starts it with `mark` ("NAME=value") in its environment and names the
/// file that appears once it is under way; the signal goes once that file
/// is there. `check` then judges it by its exit status, and no process
/// carrying the mark may still run. `what` names the signal and the way.
void stop_each_way(
    const std::function<Child(const std::string &mark, std::string &started)>
        &start,
    const std::function<void(const std::string &what, int status)> &check);

/// `text` as a test's name: each run of letters and digits begun with a
/// capital, all else left out ("a `b` c" gives "ABC").
std::string test_name(const std::string &text);

/// Makes `dir` a git checkout of the release script alone, with what it
/// sources and reads, committed: the script refuses or fails there before
/// it needs the rest of the source, whatever this tree's own state. Its
/// path to tools/release.sh is returned.
std::string script_checkout(const std::string &dir);

/// A line of tools/needs, or of a kind's packaging/KIND/needs: the table,
/// by its path below the top; its user; and each command (or file) with
/// the Debian package that brings it.
struct Need {
  std::string table, user;
  std::vector<std::pair<std::string, std::string>> words;
};

/// The lines of tools/needs, then those of each kind's needs, as
/// tools/lib.sh's needs_of reads them.
std::vector<Need> needs();

/// The Debian packages that the needs say bring `path` for the user
/// `who`, parted by blanks, in their order.
std::string needed_packages(const std::string &who, const std::string &path);

/// A line of tools/architectures, by the fields its header names.
struct Architecture {
  std::string machine, triplet, debian, qemu, elf, pie, libc, packages, serves;
  std::string line; ///< the whole line, as the scripts take it
};

/// The lines of tools/architectures, in its order: the tests' one reader
/// of it.
std::vector<Architecture> architectures();

/// A line of packaging/kinds, by its fields.
struct Kind {
  std::string name, per, libc;
};

/// The lines of packaging/kinds, in its order: the tests' one reader of
/// it.
std::vector<Kind> kinds();

/// The setting `name` (suffix, digest) of how a release's files are
/// signed, as packaging/signature says: the tests' one reader of it.
std::string signature_setting(const std::string &name);

/// The suffix of a release's signatures' file names.
std::string signature_suffix();

/// The license of each library of packaging/static/libraries, as SPDX
/// writes it, in the table's order: its one reader in the tests.
std::vector<std::string> static_library_licenses();

/// The fact `name` that the build tree `tree` wrote in its project-facts
/// (version, contact, url, ...); "" if it has none.
std::string project_fact(const std::string &tree, const std::string &name);

/// A release of CHANGELOG.md: its version and the start of its day, in
/// seconds since 1970.
struct Release {
  std::string version;
  long epoch;
};

/// The releases of CHANGELOG.md, newest first, read here on their own, as
/// the tests' oracle for what the build takes from it.
std::vector<Release> changelog_releases();

/// Paths of files, relative to a directory.
using Files = std::vector<std::string>;

/// Everything below `dir` but directories, relative to it, sorted.
Files files_below(const std::string &dir);

/// `files` as relative paths below the root, in the directory `dir`.
Files prefixed(const std::string &dir, const Files &files);

/// The files the tree `build` lists in its `list` (installed-files for a
/// plain install, deb-files for the Debian package) under `prefix`,
/// relative to the root and sorted.
Files installed_below(const std::string &build, const std::string &list,
                      const std::string &prefix);

/// The bytes of the gzip file at `path`, uncompressed.
std::string gunzipped(const std::string &path);

/// Checks that the program under `base` (a prefix such as root/usr)
/// draws, and that its manual page is the source's.
void expect_program_and_manual(const std::string &base);

/// Checks the README an install puts at `path`: the installed program's,
/// of this version, sending its reader to the manual page, and with no
/// relative link to a file that is not installed beside it.
void expect_installed_readme(const std::string &path);

/// The relative links of the Markdown file at `path` whose target is not
/// there beside it.
Files broken_links(const std::string &path);

/// Makes the Debian package of the tree `build` in `dir`; its path, or ""
/// after a failure, which is reported.
std::string make_package(const std::string &build, const std::string &dir);

/// Writes an executable shell script `body` to `path`.
void write_script(const std::string &path, const std::string &body);

/// A directory of its own under the system's temporary directory, removed
/// with everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path;
};

#endif // CLOCKFACE_TESTS_SUPPORT_H_
