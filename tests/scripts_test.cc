// The project's scripts: each one's --help, and its refusal of an option
// it does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <regex.h>
#include <sys/file.h>
#include <unistd.h>

#include "support.h"

namespace {

// The matches in `text` of the extended regular expression `pattern`, each
// as its groups: the whole match first. POSIX's, which compiles in a
// fraction of the time std::regex takes.
std::vector<std::vector<std::string>> matches(const std::string &text,
                                              const std::string &pattern) {
  std::vector<std::vector<std::string>> found;
  regex_t compiled;
  if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED) != 0) {
    ADD_FAILURE() << "not a regular expression: " << pattern;
    return found;
  }
  regmatch_t groups[8];
  for (size_t at = 0;
       at < text.size() && regexec(&compiled, text.c_str() + at, 8, groups,
                                   at ? REG_NOTBOL : 0) == 0;) {
    std::vector<std::string> match;
    for (const regmatch_t &g : groups)
      match.push_back(
          g.rm_so < 0 ? "" : text.substr(at + g.rm_so, g.rm_eo - g.rm_so));
    found.push_back(match);
    at += groups[0].rm_eo > 0 ? groups[0].rm_eo : 1;
  }
  regfree(&compiled);
  return found;
}

// The options a script's case statements take: the words of each pattern
// such as "  -o)" or "  -h | --help)".
std::set<std::string> options_of(const std::string &script) {
  std::set<std::string> options;
  const std::string text = contents(SOURCE_DIR "/" + script);
  for (const auto &pattern :
       matches(text, "\n *((-[a-z]|--[a-z-]+)( \\| (-[a-z]|--[a-z-]+))*)\\)"))
    for (const auto &word : matches(pattern[1], "-[a-z]|--[a-z-]+"))
      options.insert(word[0]);
  return options;
}

} // namespace

/// The project's scripts, one a test.
class Scripts : public TreeTest,
                public ::testing::WithParamInterface<std::string> {};

TEST_P(Scripts, HelpSaysWhatTheScriptIsForThenItsUsageAndEveryOption) {
  // Its --help (and -h) goes to standard output, begins with what the
  // script is for, the first line of its header, then gives its usage
  // line, names every option its command line takes, and exits 0; an
  // option it does not know gets the reason and the usage on standard
  // error, and status 2.
  const std::string script = GetParam();
  // Those its own case statements take, and those of tools/lib.sh's
  // take_operands, for a script of operands alone.
  std::set<std::string> options = options_of(script);
  options.insert({"-h", "--help"});
  const std::string text = contents(SOURCE_DIR "/" + script);
  const size_t first = text.find("\n# ") + 3;
  const std::string purpose =
      text.substr(first, text.find('\n', first) - first);
  for (const char *help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    Result run = run_command({"bash", SOURCE_DIR "/" + script, help}, "");
    EXPECT_EQ(run.status, 0) << all_output(run);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(purpose + "\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n\nusage: " + script), std::string::npos)
        << run.out;
    for (const std::string &option : options)
      EXPECT_FALSE(
          matches(run.out, "\n  +(-[a-z], )?" + option + "[ ,\n]").empty())
          << "it does not list " << option << ":\n"
          << run.out;
    // A variable of the script's own, in lower case, stands in the help
    // only as its value: the header is printed as it is written.
    for (const auto &found : matches(run.out, "\\$\\{?[a-z_]+"))
      ADD_FAILURE() << "its help names " << found[0] << ", unexpanded";
  }
  Result bad =
      run_command({"bash", SOURCE_DIR "/" + script, "--no-such-option"}, "");
  EXPECT_EQ(bad.status, 2) << all_output(bad);
  EXPECT_EQ(bad.out, "");
  // It names itself by its file name, or by its path.
  const std::string name = script.substr(script.rfind('/') + 1);
  EXPECT_TRUE(bad.err.rfind(name + ": unknown ", 0) == 0 ||
              bad.err.rfind(script + ": unknown ", 0) == 0)
      << bad.err;
  EXPECT_NE(bad.err.find("--no-such-option\n"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("\nusage: " + script), std::string::npos) << bad.err;
}

// The project's own files, by their paths below the top, sorted: those
// the source archive's MANIFEST lists, or, in a checkout, those git
// tracks. Never the tree walked, which may hold a packager's files (a
// debian/ folder, quilt's .pc/) or a build tree.
std::vector<std::string> project_files() {
  std::vector<std::string> files;
  std::string listed = contents(SOURCE_DIR "/MANIFEST");
  if (listed.empty())
    listed = run_command({"git", "-C", SOURCE_DIR, "ls-files"}, "").out;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty())
      files.push_back(line);
  std::sort(files.begin(), files.end());
  return files;
}

// The project's files whose text begins with one of `starts`, sorted.
std::vector<std::string>
files_starting(const std::vector<std::string> &starts) {
  std::vector<std::string> found;
  for (const std::string &file : project_files()) {
    const std::string text = contents(SOURCE_DIR "/" + file);
    for (const std::string &start : starts)
      if (text.rfind(start, 0) == 0) {
        found.push_back(file);
        break;
      }
  }
  return found;
}

// The tree's scripts: each file that starts with "#!".
std::vector<std::string> scripts() {
  return files_starting({"#!"});
}

INSTANTIATE_TEST_SUITE_P(Each, Scripts, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           return test_name(info.param);
                         });

/// The tables the scripts read.
class Tables : public TreeTest {};

TEST_F(Tables, TheProjectsFilesAreListed) {
  // The tests of the scripts take them from the project's list of its
  // files, which a source archive and a checkout both have.
  EXPECT_GT(project_files().size(), 10u)
      << SOURCE_DIR " has no MANIFEST, and git lists no files there";
  EXPECT_GT(files_starting({"#!"}).size(), 0u);
}

TEST_F(Tables, NeedsNamesOnePackageForEachCommandAndItsReader) {
  // A command comes from one Debian package, whoever needs it, and the
  // table's header names the function of tools/lib.sh that reads it.
  const std::vector<Need> all = needs();
  std::map<std::string, std::set<std::string>> packages;
  for (const Need &need : all)
    for (const auto &[command, package] : need.words)
      packages[command].insert(package);
  for (const auto &[command, from] : packages) {
    if (command == "/usr/include/gtest/gtest.h")
      continue; // two packages bring it together
    EXPECT_EQ(from.size(), 1u)
        << command << " is named with " << from.size() << " packages";
  }
  // A kind's needs are of the users that tools/needs has.
  std::set<std::string> users;
  for (const Need &need : all)
    if (need.table == "tools/needs")
      users.insert(need.user);
  for (const Need &need : all)
    EXPECT_EQ(users.count(need.user), 1u)
        << need.table << " names " << need.user << ", no user of tools/needs";
  const std::string table = contents(SOURCE_DIR "/tools/needs");
  const auto named = matches(
      table, "tools/lib\\.sh's[[:space:]]+#[[:space:]]+([a-z_]+)\\(\\)");
  ASSERT_FALSE(named.empty()) << table;
  EXPECT_NE(
      contents(SOURCE_DIR "/tools/lib.sh").find("\n" + named[0][1] + "() {"),
      std::string::npos)
      << "tools/lib.sh defines no " << named[0][1];
}

/// What the scripts share, in tools/lib.sh.
class Lib : public TreeTest {};

TEST_F(Lib, LongWorkSaysItIsStillAtItEachTickAndEndsAsItsCommand) {
  // A tick of a second here, of a minute in use: a step of two and a half
  // seconds says so at least once, and its status is its command's.
  const std::string use = "script=lib.sh; . \"$0/tools/lib.sh\"; "
                          "CLOCKFACE_TICK=1 ticking 'a step' ";
  Result slow = run_command(
      {"bash", "-c", use + "sh -c 'sleep 2.5; exit 3'", SOURCE_DIR}, "");
  EXPECT_EQ(slow.status, 3) << all_output(slow);
  EXPECT_EQ(slow.out.rfind("   a step: still at it after ", 0), 0u) << slow.out;
  EXPECT_EQ(slow.err, "");
  // A quick one says nothing, and leaves no sleep behind it.
  Result quick = run_command(
      {"bash", "-c", use + "true && jobs -p | wc -l", SOURCE_DIR}, "");
  EXPECT_EQ(quick.status, 0) << all_output(quick);
  EXPECT_EQ(quick.out, "0\n");
}

TEST_F(Lib, StepsRunSideBySideAndEachStopsWholeWithAllItStarted) {
  // Four steps at once: one with a child of its own, one deaf to TERM,
  // one that fails, one that ends and leaves a process behind. Each
  // ending is told with its name and status while the others run, though
  // it ended before it was waited for; what
  // a step leaves goes as it ends; a subshell stops none of the script's
  // steps; stop_steps ends the rest, with all they started, KILL for
  // the deaf one; and so does the script's exit.
  TempDir scratch;
  const std::string left = scratch.path + "/left";
  const std::string mark =
      "CLOCKFACE_TEST_RUN=steps-" + std::to_string(getpid());
  const std::string steps =
      "script=lib.sh; . \"$0/tools/lib.sh\"\n"
      "begin_step busy sh -c 'sleep 600 & sleep 600'; busy=$step_pid\n"
      "begin_step deaf sh -c 'trap \"\" TERM; sleep 600'; deaf=$step_pid\n"
      "begin_step failing sh -c 'exit 3'; failing=$step_pid\n"
      "begin_step leaving sh -c 'sleep 600 & echo $! >\"$0\"' \"$1\"\n"
      // Both have ended before they are waited for.
      "while running \"$failing\" || running \"$step_pid\"; do sleep 0.05; "
      "done\n"
      "for _ in 1 2; do\n"
      "  status=0; step_ended \"$failing\" \"$step_pid\" || status=$?\n"
      "  echo \"$ended_name: $status\"\n"
      "done\n"
      // A step that is a function sees the script's variables as they
      // are, whatever begin_step names.
      "name=mine; says() { echo \"says: $name\"; }\n"
      "begin_step theirs says; step_ended\n"
      "running \"$(cat \"$1\")\" || echo 'leaving: nothing left'\n"
      "(stop_steps)\n"
      "running \"$busy\" && running \"$deaf\" && echo 'a subshell: none "
      "stopped'\n"
      "stop_steps\n"
      "echo \"stopped: ${#step_names[@]} under way\"\n";
  // A second's grace before KILL, of five in use.
  Result run = run_command(
      {"env", mark, "CLOCKFACE_GRACE=1", "bash", "-c", steps, SOURCE_DIR, left},
      "", 60);
  EXPECT_EQ(run.status, 0) << all_output(run);
  // The two quick ones end in either order.
  const std::string first = run.out.substr(0, run.out.find('\n') + 1);
  const std::string quick = first == "leaving: 0\n"
                                ? "leaving: 0\nfailing: 3\n"
                                : "failing: 3\nleaving: 0\n";
  EXPECT_EQ(run.out, quick + "says: mine\n"
                             "leaving: nothing left\n"
                             "a subshell: none stopped\n"
                             "stopped: 0 under way\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(processes_with(mark), std::vector<pid_t>{});

  // A script that fails stops the steps still under way as it exits.
  Result failed = run_command(
      {"env", mark, "bash", "-c",
       ". \"$0/tools/lib.sh\"; script=lib.sh; "
       "begin_step busy sh -c 'sleep 600 & sleep 600'; fail 'it failed'",
       SOURCE_DIR},
      "", 60);
  EXPECT_EQ(failed.status, 1) << all_output(failed);
  EXPECT_EQ(failed.err, "lib.sh: it failed\n");
  EXPECT_EQ(processes_with(mark), std::vector<pid_t>{});
  for (pid_t pid : processes_with(mark))
    kill(pid, SIGKILL);
}

TEST_F(Lib, AStepOthersHoldIsTakenInTurnSayingItWaits) {
  // Another holds the lock: this test, exclusively or shared, or another
  // script's take_turn. The script waits, says so, and takes it once it
  // is let go. The holder removes the file as it ends, so none is left
  // behind: the waiter then takes a file of its own, and removes that
  // when it ends.
  const std::string take =
      "script=lib.sh; . \"$0/tools/lib.sh\"; take_turn \"$1\" "
      "\"$2\"; [ -e \"$1\" ] && echo mine; read -r _ || true";
  for (const char *holder : {"exclusive", "shared", "take_turn"}) {
    SCOPED_TRACE(holder);
    TempDir scratch;
    const std::string lock = scratch.path + "/step.lock";
    int held = -1;
    Child first{};
    if (std::string(holder) == "take_turn") {
      first = spawn({"bash", "-c", take, SOURCE_DIR, lock, "the first"});
      ASSERT_EQ(read_for(first.out, 60000, 5), "mine\n");
    } else {
      held = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(held, 0);
      ASSERT_EQ(
          flock(held, std::string(holder) == "shared" ? LOCK_SH : LOCK_EX), 0);
    }
    Child other = spawn({"bash", "-c", take, SOURCE_DIR, lock, "the other"});
    const std::string waiting = "   waiting for the other\n";
    EXPECT_EQ(read_for(other.out, 60000, waiting.size()), waiting);
    if (held >= 0) {
      ASSERT_EQ(unlink(lock.c_str()), 0);
      close(held);
    } else {
      close(first.in);
      EXPECT_EQ(wait_for(first.pid, 60), 0);
      EXPECT_EQ(read_for(first.err, 1000), "");
      close(first.out);
      close(first.err);
    }
    EXPECT_EQ(read_for(other.out, 60000, 5), "mine\n");
    close(other.in);
    EXPECT_EQ(wait_for(other.pid, 60), 0);
    EXPECT_EQ(read_for(other.err, 1000), "");
    EXPECT_FALSE(fs::exists(lock)) << lock << " is left behind";
    close(other.out);
    close(other.err);
  }
}

TEST_F(Lib, ASignatureCountsOnlyGoodAndByAKeyNeitherRevokedNorExpired) {
  // Keys of the test's own: one that signs with its primary key; one
  // whose primary only certifies, as an offline primary has it, and
  // signs with a subkey; another; one whose signing subkey is revoked
  // after it signed; one that expired after it signed. signer_of names
  // the primary key of a signature that counts, and nothing else.
  TempDir scratch;
  const char *make = R"sh(
set -e
export GNUPGHOME=$1/gnupg
mkdir -m 700 "$GNUPGHOME"
g() { gpg --batch --quiet --passphrase '' --pinentry-mode loopback "$@" 2>/dev/null; }
primary() { gpg --batch --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
g --quick-gen-key key@example.org ed25519 sign never
g --quick-gen-key other@example.org ed25519 sign never
g --faked-system-time '20200101T000000!' --quick-gen-key old@example.org ed25519 sign 2021-01-01
for who in split gone; do
  g --quick-gen-key $who@example.org ed25519 cert never
  g --quick-add-key "$(primary $who@example.org)" ed25519 sign never
done
echo data >"$1/file"
for who in key other split gone; do
  g --local-user $who@example.org --armor --detach-sign -o "$1/$who.asc" "$1/file"
done
g --faked-system-time '20200601T000000!' --local-user old@example.org --armor --detach-sign \
  -o "$1/old.asc" "$1/file"
printf 'key 1\nrevkey\ny\n0\n\ny\nsave\n' | g --command-fd 0 --edit-key "$(primary gone@example.org)"
echo changed >"$1/changed"
cat "$1/key.asc" "$1/other.asc" >"$1/two.asc"
for who in key split gone; do echo "$who $(primary $who@example.org)"; done
)sh";
  if (run_command({"sh", "-c", "command -v gpg"}, "").status != 0)
    GTEST_SKIP() << "gpg is not installed";
  Result made = run_command({"bash", "-c", make, "keys", scratch.path}, "");
  ASSERT_EQ(made.status, 0) << all_output(made);
  std::map<std::string, std::string> primary;
  std::istringstream lines(made.out);
  for (std::string who, fingerprint; lines >> who >> fingerprint;)
    primary[who] = fingerprint;
  ASSERT_EQ(primary.size(), 3u) << made.out;
  struct Case {
    const char *signature, *file;
    std::string signer; // empty: it does not count
  };
  for (const Case &c : std::vector<Case>{
           {"key", "file", primary["key"]},
           {"split", "file", primary["split"]},
           {"key", "changed", ""},
           {"gone", "file", ""},
           {"old", "file", ""},
           {"two", "file", ""},
       }) {
    SCOPED_TRACE(std::string(c.signature) + ".asc of " + c.file);
    Result run =
        run_command({"bash", "-c",
                     "script=lib.sh; . \"$0/tools/lib.sh\"; GNUPGHOME=$1/gnupg "
                     "signer_of \"$1/$2.asc\" \"$1/$3\"",
                     SOURCE_DIR, scratch.path, c.signature, c.file},
                    "");
    EXPECT_EQ(run.status, c.signer.empty() ? 1 : 0) << all_output(run);
    EXPECT_EQ(run.out, c.signer.empty() ? "" : c.signer + "\n");
  }
  run_command({"gpgconf", "--kill", "all"}, "", 60, [&scratch] {
    setenv("GNUPGHOME", (scratch.path + "/gnupg").c_str(), 1);
  });
}

TEST_F(Lib, TheTableIsReadByTheNamesOfItsFields) {
  // A field added to tools/architectures, as its header names it, in the
  // middle or first, moves the others, and changes nothing that reads
  // them: the table's lines, and a release's CONTENTS read by machine.
  TempDir scratch;
  const std::string read = R"sh(
script=lib.sh; . "$0/tools/lib.sh"
release_contents 1.0.0 >"$1/CONTENTS"
architectures | while IFS= read -r line; do
  arch_fields "$line" machine triplet debian elf packages serves
  echo "$machine|$triplet|$debian|$elf|$packages|${serves:0:12}" \
    "$(contents_name "$1" static "$line") $(contents_name "$1" static "$machine")"
done
releases_lines static "$1" | machines_of | paste -sd ' '
)sh";
  fs::create_directories(scratch.path + "/before");
  Result before = run_command(
      {"bash", "-c", read, SOURCE_DIR, scratch.path + "/before"}, "");
  ASSERT_EQ(before.status, 0) << all_output(before);
  ASSERT_GT(before.out.size(), 0u);
  struct Place {
    const char *name, *header, *lines, *added;
  };
  for (const Place &place :
       {Place{"middle", "s/^#   triplet /#   extra       a field added\\n&/",
              "/^[^#]/s/^\\([^|]*\\)|/\\1|more|/", "|more|"},
        Place{"first", "s/^#   machine /#   extra       a field added\\n&/",
              "/^[^#]/s/^/more|/", "\nmore|"}}) {
    SCOPED_TRACE(place.name);
    const std::string copy = scratch.path + "/" + place.name;
    Result moved = run_command(
        {"sh", "-c",
         "mkdir -p \"$1/out\" && cp -r \"$0/tools\" \"$0/packaging\" \"$1/\" "
         "&& sed -i -e \"$2\" -e \"$3\" \"$1/tools/architectures\"",
         SOURCE_DIR, copy, place.header, place.lines},
        "");
    ASSERT_EQ(moved.status, 0) << all_output(moved);
    Result after = run_command({"bash", "-c", read, copy, copy + "/out"}, "");
    EXPECT_EQ(after.status, 0) << all_output(after);
    EXPECT_EQ(after.out, before.out);
    EXPECT_NE(contents(copy + "/tools/architectures").find(place.added),
              std::string::npos);
  }
}

TEST_F(Lib, FirstLineReadsItsInputToTheEndSoTheWriterNeverMeetsAClosedPipe) {
  // seq writes far more than a pipe holds: a reader that stopped at the
  // first line, as head -n 1 does, would end it with SIGPIPE, which
  // pipefail makes the pipeline's status.
  Result run = run_command({"bash", "-c",
                            "set -euo pipefail; script=lib.sh; "
                            ". \"$0/tools/lib.sh\"; seq 200000 | first_line",
                            SOURCE_DIR},
                           "");
  EXPECT_EQ(run.status, 0) << all_output(run);
  EXPECT_EQ(run.out, "1\n");
}

TEST_F(Tables, NoShellPipeEndsInAReaderThatMayStopBeforeItsWriter) {
  // Under pipefail, a writer that meets a reader gone (head, grep -q or
  // grep -m stop at what they look for) dies of SIGPIPE, now and then,
  // failing the script: a first line is read with lib.sh's first_line,
  // and grep -q reads a here-string. Every shell file of the tree: each
  // script, and each file sourced as one.
  const std::vector<std::string> files =
      files_starting({"#!", "# shellcheck shell=bash"});
  EXPECT_GT(files.size(), 10u) << "too few shell files below " << SOURCE_DIR;
  for (const std::string &name : files)
    for (const auto &pipe :
         matches(contents(SOURCE_DIR "/" + name),
                 "\\|[[:space:]]*(head|grep[[:space:]]+(-[A-Za-z]*[qm]|"
                 "--quiet|--max-count))[^\n]*"))
      ADD_FAILURE() << name << ": a pipe into a reader that may stop early: "
                    << pipe[0];
}

TEST_F(Tables, EachKindDefinesWhatItsContractAsksAndReadsNothingElse) {
  // packaging/contract.sh names the functions every kind defines, those a
  // kind may define, and those a kind with a repository defines all of;
  // any other a kind defines is a helper it calls, not a function of the
  // contract misnamed, which no script would call. A kind sources no
  // other kind. It reads no variable the contract does not
  // name: the contract declares them all, so CI's shellcheck, which no kind
  // turns off for that, finds any other.
  const std::string check =
      "set -euo pipefail; script=kinds; . \"$0/tools/lib.sh\"; "
      ". \"$0/packaging/contract.sh\"; base=$(declare -F); "
      "while IFS='|' read -r kind _; do "
      "  own=$(in_kind \"$kind\" declare -F | grep -vxF -f <(echo \"$base\") "
      "    | sed 's/^declare -f //') || true; "
      "  for f in \"${kind_defines[@]}\"; do "
      "    grep -qx \"$f\" <<<\"$own\" || echo \"$kind: no $f\"; done; "
      "  n=0; for f in \"${kind_repository_defines[@]}\"; do "
      "    ! grep -qx \"$f\" <<<\"$own\" || n=$((n + 1)); done; "
      "  [ \"$n\" -eq 0 ] || [ \"$n\" -eq ${#kind_repository_defines[@]} ] || "
      "    echo \"$kind: $n of ${kind_repository_defines[*]}\"; "
      "  for f in $own; do "
      "    case \" ${kind_defines[*]} ${kind_may_define[*]} "
      "${kind_repository_defines[*]} \" in *\" $f \"*) continue ;; esac; "
      "    [ \"$(cat \"$0\"/packaging/*/kind.sh \"$0\"/tools/*.sh | "
      "grep -cw -- \"$f\")\" -ge 2 ] || "
      "      echo \"$kind: $f is neither the contract's nor called\"; done; "
      "  ! grep -En '(^|[ ;])(\\.|source) .*packaging/[a-z]+/kind\\.sh' "
      "    \"$0/packaging/$kind/kind.sh\" | sed \"s|^|$kind sources a kind: "
      "|\"; "
      "  echo \"$kind\" >>\"$1\"; "
      "done < <(kinds)";
  TempDir scratch;
  const std::string seen = scratch.path + "/kinds";
  Result run = run_command({"bash", "-c", check, SOURCE_DIR, seen}, "");
  EXPECT_EQ(run.status, 0) << all_output(run);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::vector<std::string> kinds;
  std::istringstream names(contents(seen));
  for (std::string name; std::getline(names, name);)
    kinds.push_back(name);
  ASSERT_FALSE(kinds.empty()) << "packaging/kinds names no kind";
  for (const std::string &kind : kinds)
    EXPECT_EQ(
        contents(SOURCE_DIR "/packaging/" + kind + "/kind.sh").find("SC2154"),
        std::string::npos)
        << kind << " turns off shellcheck's check of what it reads";
}
