// The release: the source archive, the notice of a static program, and
// what tools/release.sh refuses, and how it fails or stops, leaving the
// directory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// Makes `dir` hold what an earlier release leaves: its files and the
// SHA256SUMS that names them.
void earlier_release(const std::string &dir) {
  fs::create_directories(dir);
  std::ofstream(dir + "/clockface-0.9.0.tar.gz") << "an earlier release\n";
  Result sums = run_command(
      {"sh", "-c", "cd \"$0\" && sha256sum -- * >SHA256SUMS", dir}, "");
  ASSERT_EQ(sums.status, 0) << all_output(sums);
}

// Runs tools/release.sh --draft -o `out` with `bin` first in PATH, `mark` in
// its environment and `env` besides; see spawn().
Child start_release(const std::string &bin, const std::string &out,
                    const std::string &mark,
                    const std::vector<std::string> &env = {}) {
  const std::string path = bin + ":" + std::getenv("PATH");
  std::vector<std::string> all = env;
  all.push_back("PATH=" + path);
  all.push_back(mark);
  return spawn({"bash", SOURCE_DIR "/tools/release.sh", "--draft", "-o", out,
                "--replace"},
               tool_environment(all));
}

// True when release.sh can make a release of this tree: a git checkout
// with no change left to commit, and every tool the release needs; else
// false, with `why`, what release.sh said, and `lacks_commit` where it
// is a checkout whose changes are not committed, which no release can be
// made of.
bool release_can_begin(std::string &why, bool *lacks_commit = nullptr) {
  if (lacks_commit)
    *lacks_commit = false;
  if (!checkout(why))
    return false;
  TempDir probe;
  // With a PATH whose cmake fails at once, a release that has all it
  // needs stops at its first step, having said nothing of missing tools.
  write_script(probe.path + "/cmake", "#!/bin/sh\nexit 1\n");
  Result run = run_tool({"/bin/bash", SOURCE_DIR "/tools/release.sh", "--draft",
                         "-o", probe.path + "/out"},
                        {"PATH=" + probe.path + ":" + std::getenv("PATH")});
  if (run.err.find("release.sh: failed: cmake") == std::string::npos) {
    why = "the release cannot begin here: " +
          run.err.substr(0, run.err.find('\n'));
    if (lacks_commit)
      *lacks_commit = run.err.find("are not committed") != std::string::npos;
    return false;
  }
  return true;
}

// Files whose name begins with `prefix` in `dir`.
Files named(const std::string &dir, const std::string &prefix) {
  Files found;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      found.push_back(entry.path().filename().string());
  return found;
}

} // namespace

/// The tests that run a whole release of this tree into `out`, in a
/// directory of their own. In a checkout with changes not committed,
/// of which no release is made, they fail, saying so: they were asked
/// for, and a skip would pass for a test run. They skip where the
/// release cannot begin for another reason: outside a checkout, as a
/// packager's build from the source archive, or without its tools.
class WholeRelease : public ::testing::Test {
protected:
  void SetUp() override {
    std::string why;
    bool lacks_commit = false;
    if (release_can_begin(why, &lacks_commit))
      return;
    if (lacks_commit)
      FAIL() << why
             << "\n(commit the changes, or stash them, and run the "
                "release tests again)";
    GTEST_SKIP() << why;
  }
  TempDir scratch;
  const std::string out = scratch.path + "/release";
};

TEST(Release, SourceArchiveHoldsExactlyTheTrackedFiles) {
  std::string why;
  if (!checkout(why))
    GTEST_SKIP() << why;
  TempDir scratch;
  const std::string name = "clockface-" PROJECT_VERSION;
  Result dist = run_tool({CMAKE_COMMAND, "-DSOURCE_DIR=" SOURCE_DIR,
                          "-DNAME=" + name, "-DOUT=" + scratch.path, "-P",
                          SOURCE_DIR "/packaging/source/dist.cmake"});
  ASSERT_EQ(dist.status, 0) << all_output(dist);
  ASSERT_EQ(files_below(scratch.path), Files{name + ".tar.gz"});

  Result listed =
      run_command({"tar", "-tzf", scratch.path + "/" + name + ".tar.gz"}, "");
  ASSERT_EQ(listed.status, 0) << all_output(listed);
  Result tracked = run_command(
      {"git", "-C", SOURCE_DIR, "ls-tree", "-r", "--name-only", "HEAD"}, "");
  ASSERT_EQ(tracked.status, 0) << all_output(tracked);
  Files want, got;
  std::istringstream files(tracked.out), entries(listed.out);
  for (std::string line; std::getline(files, line);)
    want.push_back(name + "/" + line);
  want.push_back(name + "/MANIFEST");
  std::string manifest;
  for (std::string line; std::getline(entries, line);)
    if (line.back() != '/')
      got.push_back(line);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // Its MANIFEST lists them all, as they stand below its folder.
  for (const std::string &file : got)
    manifest += file.substr(name.size() + 1) + "\n";
  Result held =
      run_command({"tar", "-xzOf", scratch.path + "/" + name + ".tar.gz",
                   name + "/MANIFEST"},
                  "");
  EXPECT_EQ(held.out, manifest);
}

TEST(Release, CPackMakesNoSecondSourceArchive) {
  // CPack's own would take the directory as it is on disk, untracked
  // files and all, and without the spec: it names the one to make.
  const std::string tree = plain_tree();
  ASSERT_FALSE(tree.empty());
  TempDir scratch;
  Result run =
      run_tool({CPACK_COMMAND, "--config", tree + "/CPackSourceConfig.cmake",
                "-B", scratch.path});
  EXPECT_NE(run.status, 0) << all_output(run);
  EXPECT_NE(unfolded(all_output(run))
                .find("The source release is made by: cmake "
                      "--build"),
            std::string::npos)
      << all_output(run);
  for (const std::string &file : files_below(scratch.path))
    EXPECT_EQ(file.find(".tar"), std::string::npos) << file;
}

TEST(Release, SourceArchiveIsTheLastCommitOfACheckoutOfItsOwn) {
  // dist.cmake on a small repository of the test's own: the archive holds
  // the committed files as committed, and the spec it is given at its top,
  // all 644 but what git marks executable, 755 as the folders are; a
  // change not yet committed is named in a warning and left out; a folder
  // that is not the top of a checkout is refused.
  if (run_command({"git", "--version"}, "").status != 0)
    GTEST_SKIP() << "git is not installed";
  TempDir scratch;
  const std::string repo = scratch.path + "/repo";
  fs::create_directories(repo + "/sub");
  std::ofstream(repo + "/kept.txt") << "committed\n";
  std::ofstream(repo + "/sub/file.txt") << "in a folder\n";
  std::ofstream(repo + "/sub/run.sh") << "#!/bin/sh\n";
  fs::permissions(repo + "/sub/run.sh", fs::perms::owner_exec,
                  fs::perm_options::add);
  const std::string spec = scratch.path + "/clockface.spec";
  std::ofstream(spec) << "Name: t\n";
  // As a umask of 002 would leave it.
  fs::permissions(spec, fs::perms::group_write, fs::perm_options::add);
  // No git outside the test's own folder is looked at.
  const std::vector<std::string> env = {
      "GIT_CEILING_DIRECTORIES=" + scratch.path, "HOME=" + scratch.path};
  for (const std::vector<std::string> &git :
       {std::vector<std::string>{"init", "-q"},
        {"add", "kept.txt", "sub/file.txt", "sub/run.sh"},
        {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit",
         "-q", "-m", "files"}}) {
    std::vector<std::string> argv = {"git", "-C", repo};
    argv.insert(argv.end(), git.begin(), git.end());
    Result run = run_tool(argv, env);
    ASSERT_EQ(run.status, 0) << all_output(run);
  }
  std::ofstream(repo + "/kept.txt") << "changed since\n";
  std::ofstream(repo + "/untracked.txt") << "never added\n";
  auto dist = [&](const std::string &source, const std::string &out) {
    fs::create_directories(out);
    return run_tool({CMAKE_COMMAND, "-DSOURCE_DIR=" + source, "-DNAME=t-1",
                     "-DOUT=" + out, "-DADD=" + spec, "-P",
                     SOURCE_DIR "/packaging/source/dist.cmake"},
                    env);
  };

  Result made = dist(repo, scratch.path + "/out");
  ASSERT_EQ(made.status, 0) << all_output(made);
  EXPECT_NE(made.err.find("kept.txt"), std::string::npos)
      << "the change is not named: " << made.err;
  const std::string archive = scratch.path + "/out/t-1.tar.gz";
  Result listed = run_command({"tar", "-tvzf", archive}, "");
  std::istringstream entries(listed.out);
  std::string modes;
  for (std::string mode, owner, size, day, time, path;
       entries >> mode >> owner >> size >> day >> time >> path;)
    modes += mode + " " + path + "\n";
  EXPECT_EQ(modes, "drwxr-xr-x t-1/\n"
                   "-rw-r--r-- t-1/kept.txt\n"
                   "drwxr-xr-x t-1/sub/\n"
                   "-rw-r--r-- t-1/sub/file.txt\n"
                   "-rwxr-xr-x t-1/sub/run.sh\n"
                   "-rw-r--r-- t-1/MANIFEST\n"
                   "-rw-r--r-- t-1/clockface.spec\n");
  Result kept = run_command({"tar", "-xzOf", archive, "t-1/kept.txt"}, "");
  EXPECT_EQ(kept.out, "committed\n");

  for (const std::string &refused : {repo + "/sub", scratch.path}) {
    Result run = dist(refused, scratch.path + "/refused");
    EXPECT_NE(run.status, 0) << refused << ": " << all_output(run);
    // CMake folds a long message, the path in it too, at any blank.
    EXPECT_NE(unfolded(run.err).find("is not a git checkout"),
              std::string::npos)
        << refused << ": " << run.err;
    EXPECT_EQ(files_below(scratch.path + "/refused"), Files{}) << refused;
  }
}

TEST(Release, RefusesWhatItCannotMakeAndLeavesTheDirectoryAsItWas) {
  // tools/release.sh with the cross compilers out of reach: PATH holds
  // every other program of /usr/bin and /bin.
  TempDir scratch;
  const std::string script = script_checkout(scratch.path + "/checkout");
  const std::string bin = scratch.path + "/bin";
  fs::create_directories(bin);
  for (const char *dir : {"/usr/bin", "/bin"}) {
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(dir, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find("-linux-gnu") != std::string::npos &&
          name.find("g++") != std::string::npos)
        continue;
      fs::create_symlink(entry.path(), bin + "/" + name, ignored);
    }
  }
  const std::string out = scratch.path + "/release";
  earlier_release(out);
  const Files earlier = files_below(out);
  Result run =
      run_tool({"/bin/bash", script, "--draft", "-o", out, "--replace"},
               {"PATH=" + bin});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("release.sh: missing: ", 0), 0u) << run.err;
  // The cross compiler of each architecture of the table; this machine's
  // own compiler comes with g++, and has no package of its own.
  struct utsname host;
  ASSERT_EQ(uname(&host), 0);
  for (const Architecture &arch : architectures()) {
    const std::string package = " g++-" + arch.triplet;
    EXPECT_EQ(run.err.find(package + " ") != std::string::npos ||
                  run.err.find(package + "\n") != std::string::npos,
              arch.machine != host.machine)
        << package << ": " << run.err;
  }
  EXPECT_NE(run.err.find(" g++ "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("on Debian: apt-get install "), std::string::npos)
      << run.err;
  EXPECT_EQ(files_below(out), earlier);
  for (const auto &entry : fs::directory_iterator(scratch.path))
    EXPECT_EQ(entry.path().filename().string().rfind(".clockface-release", 0),
              std::string::npos)
        << "left behind: " << entry.path();

  // A key that cannot sign, in a keyring of the test's own: refused
  // before anything is made.
  if (run_command({"gpg", "--version"}, "").status == 0) {
    const std::string keys = scratch.path + "/gnupg";
    fs::create_directories(keys);
    fs::permissions(keys, fs::perms::owner_all);
    Result unsigned_run = run_tool({"/bin/bash", script, "--draft", "-o", out,
                                    "--replace", "--sign", "nobody@invalid"},
                                   {"GNUPGHOME=" + keys});
    EXPECT_EQ(unsigned_run.status, 1) << all_output(unsigned_run);
    EXPECT_NE(unsigned_run.err.find("gpg has no secret key 'nobody@invalid'"),
              std::string::npos)
        << unsigned_run.err;
    EXPECT_EQ(unsigned_run.out, "") << "it began: " << unsigned_run.out;
    EXPECT_EQ(files_below(out), earlier);
    // A release to publish is signed by the project's key alone, which
    // packaging/signing-key names: none, or another.
    Result made = run_tool({"gpg", "--batch", "--quiet", "--passphrase", "",
                            "--quick-gen-key", "someone@example.org", "ed25519",
                            "sign", "never"},
                           {"GNUPGHOME=" + keys});
    ASSERT_EQ(made.status, 0) << all_output(made);
    const std::string named_key =
        scratch.path + "/checkout/packaging/signing-key";
    for (const std::string &named : {std::string(), std::string(40, 'A')}) {
      std::ofstream(named_key, std::ios::app) << named << "\n";
      Result other = run_tool({"/bin/bash", script, "--contact",
                               "A Maintainer <a@example.org>", "--url",
                               "https://example.org/clockface", "-o", out,
                               "--replace", "--sign", "someone@example.org"},
                              {"GNUPGHOME=" + keys});
      EXPECT_EQ(other.status, 1) << all_output(other);
      EXPECT_NE(other.err.find(named.empty()
                                   ? "packaging/signing-key names no signing "
                                     "key of the project's yet"
                                   : " is not the project's, " + named +
                                         ", which packaging/signing-key names"),
                std::string::npos)
          << other.err;
      EXPECT_EQ(other.out, "") << "it began: " << other.out;
    }
    EXPECT_EQ(files_below(out), earlier);
    run_command({"git", "-C", scratch.path + "/checkout", "checkout", "-q",
                 "packaging/signing-key"},
                "");
    run_command({"gpgconf", "--kill", "gpg-agent"}, "", 60,
                [&keys] { setenv("GNUPGHOME", keys.c_str(), 1); });
  }

  // A bad command line, or a release to publish without its settings:
  // the reason, whole, then the usage, status 2, before anything is made.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--draft", "-o"}, "-o needs a directory\n"},
      {{"-o", "--draft"}, "-o needs a directory, not the option --draft\n"},
      {{"--draft", "extra"}, "unknown argument extra\n"},
      {{"--draft", "--sign"}, "--sign needs a key\n"},
      {{"--sign", "--draft"}, "--sign needs a key, not the option --draft\n"},
      {{"--contact", "--url", "https://example.org/clockface"},
       "--contact needs 'NAME <ADDRESS>', not the option --url\n"},
      {{"--url", "--draft"}, "--url needs a URL, not the option --draft\n"},
      {{"--url", "https://example.org/clockface"},
       "a release to publish names its maintainer and home page"},
      {{"--contact", "A Maintainer <a@example.org>"},
       "a release to publish names its maintainer and home page"},
      {{"--contact", "A Maintainer <a@example.org>", "--url",
        "http://example.org/clockface"},
       "a release to publish has a home page of https, whose files no one "
       "between can change: not --url http://example.org/clockface\n"},
      {{"--contact", "A Maintainer <a@example.org>", "--url",
        "https://example.org/clockface"},
       "a release to publish is signed as it is made (--sign KEY), or "
       "rebuilt in its signer's name (--signer FINGERPRINT), which signs "
       "nothing\n"},
      {{"--draft", "--signer", "0123abcd"},
       "--signer takes a key's fingerprint, 40 digits and capitals A to F: "
       "not 0123abcd\n"},
      {{"--draft", "--sign", "k", "--signer", std::string(40, 'A')},
       "--sign signs the release, and --signer rebuilds one that is signed: "
       "not both\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> argv = {"/bin/bash", script};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result bad = run_tool(argv);
    EXPECT_EQ(bad.status, 2) << all_output(bad);
    EXPECT_EQ(bad.out, "") << "it began";
    EXPECT_EQ(bad.err.rfind("release.sh: " + c.message, 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("\nusage: tools/release.sh --contact"),
              std::string::npos)
        << bad.err;
  }
}

TEST(Release, WritesIntoADirectoryWithFilesOnlyWhenToldToReplaceThem) {
  // Without --replace, DIR is absent or empty: any other is refused at
  // once, status 2, naming it as typed and --replace, and left whole, an
  // earlier release above all. With --replace, DIR may hold files that a
  // release makes, of any version; one that no release makes is refused,
  // by name, and DIR left whole.
  TempDir scratch;
  const std::string script = script_checkout(scratch.path + "/checkout");
  auto file = [](const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  };
  auto snapshot = [](const std::string &dir) {
    std::map<std::string, std::string> files;
    for (const std::string &f : files_below(dir))
      files[f] = contents(dir + "/" + f);
    return files;
  };
  auto run_in = [&](const std::string &dir, bool replace) {
    std::vector<std::string> argv = {"/bin/bash", script, "--draft", "-o", dir};
    if (replace)
      argv.push_back("--replace");
    return run_tool(argv);
  };
  const std::string earlier = scratch.path + "/earlier";
  earlier_release(earlier);
  file(earlier + "/SHA256SUMS" + signature_suffix(), "a signature\n");
  const std::string mine = scratch.path + "/mine";
  file(mine + "/notes.txt", "the user's own\n");
  for (const std::string &dir : {earlier, mine}) {
    SCOPED_TRACE(dir);
    const auto before = snapshot(dir);
    Result run = run_in(dir, false);
    EXPECT_EQ(run.status, 2) << all_output(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("release.sh: " + dir +
                                " is not empty, and is left as it is: name an "
                                "absent or empty directory, or add --replace",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(snapshot(dir), before);
  }

  struct Case {
    const char *what;
    const char *path;
  };
  const Case refused[] = {
      {"a file of the user's", "mine.txt"},
      {"disk images", "debian-12-amd64.iso"},
      {"a folder of a release's name",
       "clockface-0.9.0-x86_64-linux.tar.gz/inside"},
      {"a hidden file", ".keep"},
  };
  int n = 0;
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    const std::string dir = scratch.path + "/dir" + std::to_string(n++);
    earlier_release(dir);
    file(dir + "/" + c.path, "the user's own\n");
    const auto before = snapshot(dir);
    Result run = run_in(dir, true);
    EXPECT_EQ(run.status, 2) << all_output(run);
    EXPECT_EQ(run.out, "");
    const std::string name =
        std::string(c.path).substr(0, std::string(c.path).find('/'));
    EXPECT_EQ(run.err.rfind("release.sh: " + dir +
                                " holds files that no release makes, and is "
                                "left as it is: " +
                                name + "\n",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(snapshot(dir), before);
  }
  const std::string a_file = scratch.path + "/a-file";
  file(a_file, "not a directory\n");
  for (const bool replace : {false, true}) {
    Result run = run_in(a_file, replace);
    EXPECT_EQ(run.status, 2) << all_output(run);
    EXPECT_EQ(run.err.rfind("release.sh: " + a_file + " is not a directory", 0),
              0u)
        << run.err;
    EXPECT_EQ(contents(a_file), "not a directory\n");
  }
  // A folder that others may write, or, as root, that another user owns:
  // they could change the release as it is made.
  const std::string open_dir = scratch.path + "/open";
  fs::create_directories(open_dir);
  fs::permissions(open_dir, fs::perms::all);
  Result open_run = run_in(open_dir, false);
  EXPECT_EQ(open_run.status, 2) << all_output(open_run);
  EXPECT_EQ(open_run.err.rfind("release.sh: " + open_dir +
                                   " may be written by others than its owner "
                                   "(mode 777), and is left as it is",
                               0),
            0u)
      << open_run.err;
  if (geteuid() == 0) {
    fs::permissions(open_dir, fs::perms::owner_all);
    ASSERT_EQ(chown(open_dir.c_str(), 65534, 65534), 0);
    open_run = run_in(open_dir, false);
    EXPECT_EQ(open_run.status, 2) << all_output(open_run);
    EXPECT_NE(open_run.err.find(" not to root, and is left as it is"),
              std::string::npos)
        << open_run.err;
  }
  EXPECT_TRUE(fs::is_empty(open_dir));

  // An earlier release, signed or not, and an empty or absent DIR pass,
  // and the script goes on to what it needs next: here, the last commit.
  for (const std::string &dir :
       {earlier, scratch.path + "/empty", scratch.path + "/absent/deep"}) {
    SCOPED_TRACE(dir);
    if (dir.find("/empty") != std::string::npos)
      fs::create_directories(dir);
    const auto before = snapshot(fs::exists(dir) ? dir : scratch.path);
    Result passed = run_in(dir, dir == earlier);
    EXPECT_EQ(passed.err.find("is left as it is"), std::string::npos)
        << all_output(passed);
    EXPECT_NE(passed.status, 0) << all_output(passed);
    EXPECT_FALSE(fs::exists(scratch.path + "/absent"));
    if (fs::exists(dir)) {
      EXPECT_EQ(snapshot(dir), before);
    }
  }
}

TEST(Release, RefusesInALineWhatIsNotTheLastCommitOfACheckout) {
  // A change not yet committed, tracked or not, is named before anything
  // is built; a tree without git, as the source archive unpacks, is
  // refused in one line.
  TempDir scratch;
  const std::string checkout = scratch.path + "/checkout";
  const std::string script = script_checkout(checkout);
  std::ofstream(checkout + "/tools/architectures", std::ios::app) << "\n";
  std::ofstream(checkout + "/new.txt") << "not added\n";
  const std::string out = scratch.path + "/release";
  const std::vector<std::string> env = {"GIT_CEILING_DIRECTORIES=" +
                                        scratch.path};
  Result changed = run_tool({"/bin/bash", script, "--draft", "-o", out}, env);
  EXPECT_EQ(changed.status, 1) << all_output(changed);
  EXPECT_EQ(changed.out, "");
  EXPECT_EQ(changed.err, "release.sh: a release is made of the last commit, "
                         "and these changes in " +
                             checkout +
                             " are not committed (commit or stash them):\n"
                             " M tools/architectures\n"
                             "?? new.txt\n");
  EXPECT_FALSE(fs::exists(out));

  const std::string unpacked = scratch.path + "/clockface-" PROJECT_VERSION;
  fs::create_directories(unpacked);
  fs::copy(checkout + "/tools", unpacked + "/tools");
  fs::copy(checkout + "/packaging", unpacked + "/packaging",
           fs::copy_options::recursive);
  Result plain = run_tool(
      {"/bin/bash", unpacked + "/tools/release.sh", "--draft", "-o", out}, env);
  EXPECT_EQ(plain.status, 1) << all_output(plain);
  EXPECT_EQ(plain.out, "");
  EXPECT_EQ(plain.err, "release.sh: a release is made from a git checkout, "
                       "and " +
                           unpacked +
                           " is none (clone the project to make one)\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST(Release, ArchPackageIsBuiltByAUserOfItsOwnInAFolderNoOneElseSees) {
  // makepkg runs as a uid that no account or process has, in a /tmp of
  // its own, where it must not change the recipe it builds, nor its
  // settings: the kind's make_files, with a makepkg that says what it
  // may write, and where it builds. Nothing is left in the system's /tmp.
  if (getuid() != 0)
    GTEST_SKIP() << "makepkg runs as a user of its own only for a release "
                    "made as root";
  TempDir scratch;
  const auto readable = fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(scratch.path, readable, fs::perm_options::add);
  // The stand-in, outside /tmp, which the build does not see: in a
  // folder of the test's own in /var/tmp.
  struct Folder {
    std::string path = "/var/tmp/clockface-arch.XXXXXX";
    ~Folder() {
      if (path.back() != 'X')
        fs::remove_all(path);
    }
  } own;
  if (mkdtemp(own.path.data()) == nullptr)
    GTEST_SKIP() << "no folder can be made in /var/tmp, outside the build's "
                    "/tmp, for the test's makepkg";
  const std::string bin = own.path + "/bin";
  fs::create_directories(bin);
  fs::permissions(own.path, readable, fs::perm_options::add);
  write_script(
      bin + "/makepkg",
      "#!/bin/sh\n"
      "if [ \"$1\" = --printsrcinfo ]; then echo 'pkgbase = clockface'; exit; "
      "fi\nid -u\npwd\n"
      "for f in . PKGBUILD makepkg.conf clockface-9.9.9.tar.gz; do\n"
      "  [ -w \"$f\" ] && echo \"$f: written\"\ndone\n"
      "[ -w \"$BUILDDIR\" ] && echo \"BUILDDIR ${BUILDDIR##*/}: "
      "written\"\n"
      "ls -A /tmp\n"
      "touch \"$PKGDEST/clockface-9.9.9-1-$(uname -m).pkg.tar.zst\"\n");
  fs::permissions(bin + "/makepkg", readable, fs::perm_options::add);
  if (run_command({"setpriv", "--reuid=3900000000", "--regid=3900000000",
                   "--clear-groups", "test", "-x", bin + "/makepkg"},
                  "")
          .status != 0)
    GTEST_SKIP() << "another user cannot reach " << bin
                 << ": a folder above it is closed to others";
  const std::string sum_file = scratch.path + "/sum";
  Result run = run_command(
      {"bash", "-c",
       "set -euo pipefail; script=check; . \"$0/tools/lib.sh\"; "
       ". \"$0/packaging/arch/kind.sh\"; work=$1; out=$1/out; src=$0; "
       "version=9.9.9; log=$1/log; mkdir \"$out\"; "
       "echo \"$RANDOM$$\" >\"$out/clockface-$version.tar.gz\"; "
       "sha256sum \"$out/clockface-$version.tar.gz\" | cut -c1-16 >$1/sum; "
       "template() { echo recipe >\"$2\"; }; "
       "build_fact() { echo 'A <a@example.org>'; }; "
       "run() { \"$@\" >>\"$log\" 2>&1; }; "
       "bare_env=(env -i \"PATH=$2:$PATH\"); made_dirs=(); trap remove_made "
       "EXIT; make_files \"$(uname -m)|\"; cat \"$log\"; LC_ALL=C ls \"$out\"",
       SOURCE_DIR, scratch.path, bin},
      "");
  ASSERT_EQ(run.status, 0) << all_output(run);
  const std::string sum = contents(sum_file).substr(0, 16);
  struct utsname host;
  uname(&host);
  std::istringstream said(run.out);
  std::string uid;
  std::getline(said, uid);
  EXPECT_GE(std::stoull(uid), 3900000000ull) << run.out;
  std::string rest((std::istreambuf_iterator<char>(said)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "/tmp/clockface-makepkg." + sum +
                      "\nBUILDDIR build: written\nclockface-makepkg." + sum +
                      "\nPKGBUILD\nclockface-9.9.9-1-" +
                      std::string(host.machine) +
                      ".pkg.tar.zst\nclockface-9.9.9.tar.gz\n");
  EXPECT_FALSE(fs::exists("/tmp/clockface-makepkg." + sum));
}

TEST(Release, StaticNoticeNamesWhatTheLinkPutIn) {
  // packaging/static/notice.sh reads a static program's link map: the notice
  // names each library with the version dpkg has of it and the source it was
  // built from, a library the link gains shows in it, and the build's own
  // objects never do: link-time optimisation's, made in the temporary
  // directory, among them (with -g, its debug objects too).
  if (CLOCKFACE_SANITIZE)
    GTEST_SKIP() << "the sanitizers' runtimes are not linked statically";
  std::string why;
  if (!static_link_works(CXX_COMPILER, why))
    GTEST_SKIP() << why;
  if (run_command({"dpkg-query", "--version"}, "").status != 0)
    GTEST_SKIP() << "dpkg-query was not found, so no package names the "
                    "libraries";
  auto version = [](const std::string &package) {
    return run_command({"dpkg-query", "-W", "-f", "${Version}", package}, "")
        .out;
  };
  Result triplet = run_command({CXX_COMPILER, "-dumpmachine"}, "");
  Result host = run_command({"dpkg-architecture", "-qDEB_HOST_GNU_TYPE"}, "");
  if (triplet.out.empty() || triplet.out != host.out)
    GTEST_SKIP() << "the compiler builds for another architecture than "
                    "dpkg's, whose packages would be asked";
  Result gcc = run_command({CXX_COMPILER, "-dumpversion"}, "");
  const std::string major = gcc.out.substr(0, gcc.out.find_first_of(".\n"));
  TempDir scratch;
  struct Case {
    const char *what;
    std::vector<std::string> args;
    bool cxx_library;
  };
  const std::string contact = "Someone <someone@example.org>";
  const std::string url = "https://example.org/clockface";
  const std::vector<std::string> settings = {
      "-DBUILD_TESTING=OFF", "-DCLOCKFACE_STATIC=ON",
      "-DCLOCKFACE_CONTACT=" + contact, "-DCLOCKFACE_URL=" + url,
      // Whatever this tree was set up as: a draft's tests make no draft.
      "-DCLOCKFACE_DRAFT=OFF"};
  auto with = [&settings](std::vector<std::string> more) {
    more.insert(more.begin(), settings.begin(), settings.end());
    return more;
  };
  const Case cases[] = {
      {"the program as it is", with({"-DCMAKE_EXE_LINKER_FLAGS="}), false},
      {"a link that takes in libstdc++",
       with({"-DCMAKE_EXE_LINKER_FLAGS=-Wl,-u,__cxa_demangle"}), true},
      {"a link-time optimised build",
       with({"-DCMAKE_CXX_FLAGS=-O2 -g -flto=auto",
             "-DCMAKE_EXE_LINKER_FLAGS=-flto=auto"}),
       false},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string tree = scratch.path + "/tree" + std::to_string(n++);
    Result built = build_tree(tree, c.args);
    ASSERT_EQ(built.status, 0) << c.what << ": " << all_output(built);
    const std::string out = tree + "/notice";
    fs::create_directories(out);
    auto notice_sh = [&] {
      return run_tool(
          {"/bin/bash", SOURCE_DIR "/packaging/static/notice.sh", tree, out});
    };
    Result made = notice_sh();
    ASSERT_EQ(made.status, 0) << c.what << ": " << all_output(made);
    const std::string notice = contents(out + "/NOTICE");
    const std::string libc = "libc6-dev " + version("libc6-dev");
    EXPECT_NE(notice.find("  package:  " + libc + " "), std::string::npos)
        << c.what << ": " << libc << " not named in\n"
        << notice;
    const std::string libstdcxx = "libstdc++-" + major + "-dev";
    const std::string named =
        "GNU C++ Library (libstdc++)\n  package:  " + libstdcxx + " " +
        version(libstdcxx) + " ";
    EXPECT_EQ(notice.find(named) != std::string::npos, c.cxx_library)
        << c.what << ":\n"
        << notice;
    for (const std::string &said_there :
         {"\n" + contact + "\n", "published with the release, at " + url,
          std::string("clockface-" PROJECT_VERSION ".tar.gz"),
          "(apt-get source glibc=" + version("libc6-dev") + ")"})
      EXPECT_NE(notice.find(said_there), std::string::npos)
          << c.what << ": no \"" << said_there << "\" in\n"
          << notice;
    EXPECT_EQ(notice.find("DRAFT"), std::string::npos) << notice;
    for (const char *text :
         {"LGPL-2.1", "GPL-3", "GCC-RUNTIME-LIBRARY-EXCEPTION-3.1",
          "copyright.libc6-dev"})
      EXPECT_FALSE(contents(out + "/licenses/" + text).empty())
          << c.what << ": no licenses/" << text;
    // What it wrote is not written over.
    Result again = notice_sh();
    EXPECT_EQ(again.status, 2) << all_output(again);
    EXPECT_NE(again.err.find(out + "/NOTICE is there already"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(contents(out + "/NOTICE"), notice);
  }

  // A tree with the placeholders, or set up as a draft, makes a notice
  // that says it is a draft.
  const std::string tree = scratch.path + "/tree0";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-DCLOCKFACE_DRAFT=ON"},
        {"-DCLOCKFACE_DRAFT=OFF", "-UCLOCKFACE_CONTACT", "-UCLOCKFACE_URL"}}) {
    Result configured = run_tool([&] {
      std::vector<std::string> argv = {CMAKE_COMMAND};
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(tree);
      return argv;
    }());
    ASSERT_EQ(configured.status, 0) << all_output(configured);
    const std::string out = tree + "/draft" + args.back();
    fs::create_directories(out);
    Result made = run_tool(
        {"/bin/bash", SOURCE_DIR "/packaging/static/notice.sh", tree, out});
    ASSERT_EQ(made.status, 0) << args[0] << ": " << all_output(made);
    EXPECT_EQ(contents(out + "/NOTICE").rfind("DRAFT, NOT TO PUBLISH.", 0), 0u)
        << args[0] << ": " << contents(out + "/NOTICE");
  }
}

TEST_F(WholeRelease, FailingHalfWayOrStoppedLeavesTheDirectoryAsItWas) {
  earlier_release(out);
  const Files earlier = files_below(out);
  const std::string bin = scratch.path + "/bin";
  fs::create_directories(bin);

  // The compiler of an architecture other than this machine's that fails:
  // the release goes as far as that architecture's static program, the
  // source archive made, and fails there, whatever the order of the table.
  struct utsname host;
  ASSERT_EQ(uname(&host), 0);
  std::string other, triplet, own;
  for (const Architecture &arch : architectures()) {
    if (arch.machine == host.machine)
      own = arch.triplet;
    else if (other.empty())
      other = arch.machine, triplet = arch.triplet;
  }
  ASSERT_FALSE(other.empty()) << "the table has no other architecture";
  write_script(bin + "/" + triplet + "-g++", "#!/bin/sh\nexit 1\n");
  const std::string mark =
      "CLOCKFACE_TEST_RUN=release-" + std::to_string(getpid());
  Child failing = start_release(bin, out, mark);
  close(failing.in);
  const std::string said_out = read_for(failing.out, 600000);
  const int status = wait_for(failing.pid, 600);
  const std::string err = read_for(failing.err, 1000);
  close(failing.out);
  close(failing.err);
  EXPECT_EQ(status, 1) << said_out << err;
  // It began that step after the source archive's, and its last words
  // name the step that failed, whatever else ran beside it.
  // Its first words say when apt's lists were brought up to date.
  EXPECT_EQ(
      said_out.rfind("apt's package lists: the oldest brought up to date ", 0),
      0u)
      << said_out;
  EXPECT_TRUE(said_out.compare(said_out.find('\n') + 1, 3, "[1/") == 0 &&
              said_out.find(" source\n") != std::string::npos &&
              said_out.find("] static " + other + "\n") != std::string::npos)
      << "it did not fail half way, at the static program for " << other
      << ":\n"
      << said_out;
  const std::string named_step = "] static " + other + "\n";
  EXPECT_TRUE(err.find("release.sh: failed: [") != std::string::npos &&
              err.size() >= named_step.size() &&
              err.compare(err.size() - named_step.size(), named_step.size(),
                          named_step) == 0)
      << err;
  // The end of the failed step's own output comes first, and no earlier
  // step's.
  EXPECT_NE(err.find(triplet + "-g++"), std::string::npos) << err;
  EXPECT_EQ(err.find("-- Installing: "), std::string::npos) << err;
  EXPECT_EQ(files_below(out), earlier);
  EXPECT_EQ(named(scratch.path, ".clockface-release"), Files{});
  EXPECT_TRUE(processes_with(mark).empty());
  fs::remove(bin + "/" + triplet + "-g++");

  // Stopped while it builds, here by a compiler that never ends: each of
  // HUP, INT and TERM, to the script alone and to its process group, ends
  // it, and what it started, at once.
  // This machine's compiler, for its static program, wherever it stands
  // in the table.
  write_script(bin + "/" + own + "-g++",
               "#!/bin/sh\n: >\"$STARTED\"\nexec sleep 600\n");
  // Every other way, into folders that are not there yet, of which none
  // is left.
  const std::string deep = scratch.path + "/deep/a/b";
  int way = 0;
  stop_each_way(
      [&](const std::string &run_mark, std::string &started) {
        started = scratch.path + "/started";
        fs::remove(started);
        return start_release(bin, way++ % 2 ? deep : out, run_mark,
                             {"STARTED=" + started});
      },
      [&](const std::string &what, int) {
        EXPECT_EQ(files_below(out), earlier) << what;
        EXPECT_FALSE(fs::exists(scratch.path + "/deep")) << what;
        EXPECT_EQ(named(scratch.path, ".clockface-release"), Files{}) << what;
      });
}

TEST_F(WholeRelease, RefusesPlaceholderOrUnsafeSettingsToPublish) {
  // The settings pass the build's own check first: a placeholder, or a
  // value that could change a command, is refused before anything is
  // built or said, and DIR is never made.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--contact", "A Maintainer <a@clockface.invalid>", "--url",
        "https://example.org/clockface"},
       "the maintainer or the home page is a placeholder"},
      {{"--contact", "A Maintainer <a@example.org>", "--url",
        "https://clockface.invalid/"},
       "the maintainer or the home page is a placeholder"},
      // Said whole, as the option typed, though CMake folds its message.
      {{"--contact", "A \"Maintainer\" <a@example.org>", "--url",
        "https://example.org/clockface"},
       "--contact must be NAME <ADDRESS>, without quotes, $, %, ` or \\: not "
       "'A \"Maintainer\" <a@example.org>'\n"},
      {{"--contact", "A Maintainer <a@example.org>", "--url",
        "https://example.org/clock face/$(id)"},
       "--url must be an http or https URL of letters, digits and ._~/+-: not "
       "'https://example.org/clock face/$(id)'\n"},
  };
  // A release to publish is signed, or rebuilt in its signer's name: here
  // a rebuild in the name of a key that a clone's packaging/signing-key
  // names, as the project's.
  const std::string signer(40, 'A');
  const std::string clone = scratch.path + "/clone";
  Result cloned = run_command(
      {"sh", "-c",
       "git clone -q \"$0\" \"$1\" && echo \"$2\" "
       ">>\"$1/packaging/signing-key\" "
       "&& git -C \"$1\" -c user.name=t -c user.email=t@example.invalid commit "
       "-q -am 'The key'",
       SOURCE_DIR, clone, signer},
      "");
  ASSERT_EQ(cloned.status, 0) << all_output(cloned);
  const std::string script = clone + "/tools/release.sh";
  for (const Case &c : cases) {
    std::vector<std::string> argv = {"/bin/bash", script,     "-o",
                                     out,         "--signer", signer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result run = run_tool(argv);
    EXPECT_EQ(run.status, 2) << c.args[1] << ": " << all_output(run);
    EXPECT_EQ(run.out, "") << c.args[1];
    EXPECT_EQ(run.err.rfind("release.sh: " + c.message, 0), 0u)
        << c.args[1] << ": " << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.args[1];
    EXPECT_EQ(named(scratch.path, ".clockface-release"), Files{}) << c.args[1];
  }

  // One of apt's lists more than a week old, as apt finds them here: a
  // list of every architecture's packages, fresh, and one of the security
  // archive's, which an update that failed left dated eight days ago. A
  // release to publish is refused before anything is built: any list may
  // be the one a package is taken from.
  const std::string lists = scratch.path + "/lists";
  fs::create_directories(lists);
  for (const Architecture &arch : architectures())
    std::ofstream(lists + "/new_main_binary-" + arch.debian + "_Packages")
        << "\n";
  const std::string old_list =
      "security_main_binary-" + architectures().front().debian + "_Packages";
  std::ofstream(lists + "/" + old_list) << "\n";
  Result aged = run_command(
      {"sh", "-c", "touch -d '8 days ago' \"$0/$1\"", lists, old_list}, "");
  ASSERT_EQ(aged.status, 0) << all_output(aged);
  std::ofstream(scratch.path + "/apt.conf")
      << "Dir::State::lists \"" << lists << "/\";\n";
  Result stale = run_tool({"/bin/bash", script, "-o", out, "--signer", signer,
                           "--contact", "A Maintainer <a@example.org>", "--url",
                           "https://example.org/clockface"},
                          {"APT_CONFIG=" + scratch.path + "/apt.conf"});
  EXPECT_EQ(stale.status, 1) << all_output(stale);
  EXPECT_EQ(
      stale.out.rfind("apt's package lists: the oldest brought up to date ", 0),
      0u)
      << stale.out;
  EXPECT_NE(stale.err.find("release.sh: apt's package list " + old_list +
                           " is more than a week old"),
            std::string::npos)
      << stale.err;
  EXPECT_EQ(stale.out.find("[1/"), std::string::npos) << "it began";
  EXPECT_FALSE(fs::exists(out));
}

TEST(Release, HardeningChecksRefuseAProgramWithoutAStackProtector) {
  // A program of one function with a buffer on its stack, built with and
  // without the stack protector: the check of a static program's objects,
  // and Debian's hardening-check of a dynamic program, take the one and
  // refuse the other, saying why.
  TempDir scratch;
  std::ofstream(scratch.path + "/main.cc") << "#include <cstdio>\n"
                                              "#include <cstring>\n"
                                              "int main(int, char **argv) {\n"
                                              "  char name[64];\n"
                                              "  std::strcpy(name, argv[0]);\n"
                                              "  std::puts(name);\n"
                                              "}\n";
  const bool can_check =
      run_command({"sh", "-c", "command -v hardening-check"}, "").status == 0;
  for (const bool protect : {true, false}) {
    SCOPED_TRACE(protect ? "protected" : "unprotected");
    const std::string tree =
        scratch.path + (protect ? "/protected" : "/unprotected");
    const std::string objects = tree + "/CMakeFiles/clockface.dir/src";
    fs::create_directories(objects);
    const std::string flag =
        protect ? "-fstack-protector-strong" : "-fno-stack-protector";
    Result built = run_command({CXX_COMPILER, "-O2", "-D_FORTIFY_SOURCE=2",
                                "-fPIE", flag, "-c", scratch.path + "/main.cc",
                                "-o", objects + "/main.cc.o"},
                               "");
    ASSERT_EQ(built.status, 0) << all_output(built);
    Result linked =
        run_command({CXX_COMPILER, "-pie", "-Wl,-z,relro,-z,now",
                     objects + "/main.cc.o", "-o", tree + "/clockface"},
                    "");
    ASSERT_EQ(linked.status, 0) << all_output(linked);
    const std::string lib = "script=lib.sh; . \"$0/tools/lib.sh\"; ";
    Result objects_checked =
        run_command({"bash", "-c", lib + "check_protected_objects \"$1\" it",
                     SOURCE_DIR, tree},
                    "");
    EXPECT_EQ(objects_checked.status, protect ? 0 : 1)
        << all_output(objects_checked);
    EXPECT_EQ(objects_checked.err.find(
                  ": it has no stack protector: no object of it calls "
                  "__stack_chk_fail\n"),
              protect ? std::string::npos : objects_checked.err.find(':'))
        << objects_checked.err;
    if (!can_check)
      continue;
    Result checked =
        run_command({"bash", "-c", lib + "check_hardened \"$1\" it", SOURCE_DIR,
                     tree + "/clockface"},
                    "");
    EXPECT_EQ(checked.status, protect ? 0 : 1) << all_output(checked);
    EXPECT_EQ(checked.err.find("Stack protected: no"),
              protect ? std::string::npos : checked.err.find("Stack protected"))
        << all_output(checked);
  }
  if (!can_check)
    GTEST_SKIP() << "hardening-check (Debian's devscripts) is not installed, "
                    "so only the objects' check was tried";
}

TEST(ReleaseCheck, AProgramOfAnotherArchitectureMustDoWhatTheNativeOneDoes) {
  // The release check compares each program of another architecture with
  // the native program, under qemu, on the corpus of the suite's cases: a
  // program built from the source passes, and one with a fault planted in
  // its reading, which no longer draws a 9 in the first place, fails,
  // naming the cases that show it.
  struct utsname host;
  uname(&host);
  std::string compiler, launcher;
  for (const Architecture &arch : architectures()) {
    if (arch.machine == host.machine)
      continue;
    const std::string qemu = "qemu-" + arch.qemu;
    Result found =
        run_command({"sh", "-c", "command -v \"$0\" && command -v \"$1\"",
                     arch.triplet + "-g++", qemu.substr(0, qemu.find(' '))},
                    "");
    if (found.status == 0) {
      compiler = arch.triplet + "-g++";
      launcher = qemu;
      break;
    }
  }
  if (compiler.empty())
    GTEST_SKIP() << "no architecture of the table has its cross compiler "
                    "and qemu-user here";
  TempDir scratch;
  const std::string main_cc = contents(SOURCE_DIR "/src/main.cc");
  const std::string sound = "v1 > 9", planted = "v1 > 8";
  ASSERT_NE(main_cc.find(sound), std::string::npos) << main_cc;
  std::string faulty = main_cc;
  faulty.replace(faulty.find(sound), sound.size(), planted);
  std::ofstream(scratch.path + "/faulty.cc") << faulty;
  for (const auto &[program, main] :
       {std::pair<std::string, std::string>{"sound", SOURCE_DIR "/src/main.cc"},
        {"faulty", scratch.path + "/faulty.cc"}}) {
    Result built = run_command(
        {compiler, "-std=c++17", "-O2", "-static", "-I", SOURCE_DIR "/src",
         main, SOURCE_DIR "/src/render.cc", SOURCE_DIR "/src/stdbuf.cc", "-o",
         scratch.path + "/" + program},
        "");
    ASSERT_EQ(built.status, 0) << all_output(built);
  }
  const std::string compare =
      "set -euo pipefail; script=check; . \"$0/tools/lib.sh\"; "
      ". \"$0/tools/suite.sh\"; suite=$1; make_work \"\"; "
      "[ -d \"$2\" ] || make_corpus \"$2\"; compare_corpus \"$3\" \"$4\" "
      "\"$2\"";
  const std::string corpus = scratch.path + "/corpus";
  auto compared = [&](const std::string &program) {
    return run_command({"bash", "-c", compare, SOURCE_DIR,
                        BINARY_DIR "/tests/clockface_tests", corpus,
                        scratch.path + "/" + program, launcher},
                       "");
  };
  Result sound_run = compared("sound");
  EXPECT_EQ(sound_run.status, 0) << all_output(sound_run);
  EXPECT_NE(sound_run.out.find(", each as the native program\n"),
            std::string::npos)
      << sound_run.out;
  Result faulty_run = compared("faulty");
  EXPECT_EQ(faulty_run.status, 1) << all_output(faulty_run);
  EXPECT_NE(faulty_run.out.find("Frame.EveryDigitInEveryPlaceFollowsTheSegment"
                                "Rule.1"),
            std::string::npos)
      << faulty_run.out;
  EXPECT_NE(faulty_run.err.find("does not do what the native program does"),
            std::string::npos)
      << faulty_run.err;
}

TEST(ReleaseCheck, NoticeNamesEveryPackageDownloadedWithTheSha256AptHas) {
  // A port's C library is downloaded at the version apt has that day,
  // with the packages its sysroot needs beside it: the notice names each,
  // with its suite and the file's SHA256, which the check holds to what
  // apt's lists have for that version, so a release made later, from
  // another file, says why it differs.
  std::string arch;
  for (const Architecture &line : architectures())
    if (line.libc == "port")
      arch = line.debian;
  if (arch.empty())
    GTEST_SKIP() << "tools/architectures has no port whose C library a "
                    "release downloads";
  TempDir scratch;
  const std::string sum(64, 'a'), other(64, 'b');
  const auto download = [&](const std::string &name, const std::string &sha) {
    return "  " + name + ":" + arch + " 2.36-9, from bookworm\n    sha256 " +
           sha + "\n";
  };
  const std::string whole = download("libc6", sum) +
                            download("libc6-dev", sum) +
                            download("linux-libc-dev", sum);
  auto notice = [&](const std::string &downloaded) {
    return "clockface 9.9.9\n\nGNU C Library\n"
           "  package:  libc6-dev:" +
           arch +
           " 2.36-9 (Debian source package glibc 2.36-9)\n"
           "  updates:  Debian 12's security archive does not cover this\n"
           "  texts:    licenses/LGPL-2.1\n"
           "            (apt-get source glibc=2.36-9)\n\n"
           "GCC low-level runtime library\n"
           "  package:  libgcc-12-dev-" +
           arch +
           "-cross 12.2.0 (Debian source package gcc-12 12.2.0)\n\n"
           "Downloaded. To link it, the release downloaded these packages "
           "of\n" +
           downloaded +
           "\nclockface-9.9.9.tar.gz, at https://example.org/c\n"
           "A <a@example.org>\n";
  };
  // apt's lists have every package of that version with the SHA256
  // $3, but libc6-dev, whose is $4.
  const std::string check =
      "set -euo pipefail; script=check; . \"$0/tools/lib.sh\"; "
      ". \"$0/tools/static_link.sh\"; version=9.9.9; "
      "contact='A <a@example.org>'; url=https://example.org/c; draft=no; "
      "dpkg-query() { echo 12.2.0; }; port=$2 apt_sum=$3 dev_sum=$4; "
      "apt_cached() { case $* in "
      "\"apt-cache show libc6-dev:$port=2.36-9\") "
      "[ -z \"$dev_sum\" ] || printf 'SHA256: %s\\n' \"$dev_sum\" ;; "
      "\"apt-cache show \"*\":$port=2.36-9\") printf 'SHA256: %s\\n' "
      "\"$apt_sum\" ;; esac; }; "
      "check_notice \"$1\" \"$2\" the-program";
  struct Case {
    const char *what;
    std::string downloaded, dev_apt, refusal;
  };
  const Case cases[] = {
      {"the SHA256 apt has", whole, sum, ""},
      {"another file of that version", whole, other,
       "and apt's lists have " + other},
      {"a version apt no longer has", whole, "",
       "apt's lists do not have that version"},
      {"a package of the sysroot left out",
       download("libc6", sum) + download("libc6-dev", sum), sum,
       "does not name linux-libc-dev:" + arch +
           " among the packages downloaded"},
      {"the linked library left out",
       download("libc6", sum) + download("linux-libc-dev", sum), sum,
       "does not name libc6-dev:" + arch},
  };
  int n = 0;
  for (const Case &c : cases) {
    const std::string dir = scratch.path + "/" + std::to_string(n++);
    fs::create_directories(dir + "/licenses");
    std::ofstream(dir + "/NOTICE") << notice(c.downloaded);
    std::ofstream(dir + "/licenses/LGPL-2.1") << "text\n";
    Result run = run_command(
        {"bash", "-c", check, SOURCE_DIR, dir, arch, sum, c.dev_apt}, "");
    if (c.refusal.empty()) {
      EXPECT_EQ(run.status, 0) << c.what << ": " << all_output(run);
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.what << ": " << all_output(run);
    EXPECT_NE(run.err.find(c.refusal), std::string::npos)
        << c.what << ": " << run.err;
  }
}

TEST(Release, RecipesNameTheVersionInEachUrlByTheirOwnVariable) {
  // A family's tools bump a recipe's version (rpmdev-bumpspec, Arch's
  // pkgver): each URL of the spec and the PKGBUILD names it as %{version}
  // or $pkgver, never as the number, which would point at the old
  // release's folder.
  TempDir scratch;
  Result made =
      run_tool({CMAKE_COMMAND, "-DBUILD=" BINARY_DIR,
                "-DTEMPLATE=" SOURCE_DIR "/packaging/arch/PKGBUILD.in",
                "-DOUT=" + scratch.path + "/PKGBUILD", "-DARCH=x86_64",
                "-DSHA256=0", "-P", SOURCE_DIR "/cmake/template.cmake"});
  ASSERT_EQ(made.status, 0) << all_output(made);
  struct Recipe {
    std::string path, variable;
  };
  for (const Recipe &recipe :
       {Recipe{BINARY_DIR "/docs/clockface.spec", "%{version}"},
        Recipe{scratch.path + "/PKGBUILD", "$pkgver"}}) {
    SCOPED_TRACE(recipe.path);
    std::istringstream lines(contents(recipe.path));
    int urls = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("://") == std::string::npos ||
          line.find("/releases/") == std::string::npos)
        continue;
      urls++;
      EXPECT_EQ(line.find(PROJECT_VERSION), std::string::npos) << line;
      EXPECT_NE(line.find("/releases/" + recipe.variable + "/"),
                std::string::npos)
          << line;
    }
    EXPECT_GT(urls, 0) << "it fetches nothing of the releases";
  }
}

TEST(Release, EachArchitecturesProgramIsKnownByTheMachineReadelfNames) {
  // The check of what a program is built for, with the table's elf
  // name, which readelf may give after more words ("Intel 80386"): an
  // object of each architecture's cross compiler passes for its own
  // line, and for no line of another machine's name.
  TempDir scratch;
  std::ofstream(scratch.path + "/main.cc") << "int main() { return 1; }\n";
  int built = 0;
  for (const Architecture &arch : architectures()) {
    SCOPED_TRACE(arch.machine);
    const std::string object = scratch.path + "/" + arch.machine + ".o";
    Result compiled = run_command(
        {arch.triplet + "-g++", "-c", "-o", object, scratch.path + "/main.cc"},
        "");
    if (compiled.status != 0)
      continue;
    built++;
    for (const Architecture &other : architectures()) {
      Result checked =
          run_command({"bash", "-c",
                       "script=check; . \"$0/tools/lib.sh\"; built_for \"$1\" "
                       "\"$2\"",
                       SOURCE_DIR, object, other.elf},
                      "");
      EXPECT_EQ(checked.status, other.elf == arch.elf ? 0 : 1)
          << "as " << other.elf << ": " << all_output(checked);
    }
  }
  if (built == 0)
    GTEST_SKIP() << "no compiler of the table's triplets is installed";
}

TEST(Release, NativeBuildFollowsAVersionBumpedSinceItWasBuilt) {
  // The checks build the native program and suite in build/ when they
  // are not there; one built before the version was bumped, as
  // RELEASING.md's checklist bumps it, is brought up to date, not taken
  // as it is, which would hold a release to the older version.
  std::string why;
  if (!checkout(why))
    GTEST_SKIP() << why;
  TempDir scratch;
  const std::string tree = scratch.path + "/tree";
  Result copied = run_command(
      {"sh", "-c",
       "mkdir \"$1\" && git -C \"$0\" archive HEAD | tar -x -C \"$1\" && cp "
       "\"$0/tools/lib.sh\" \"$1/tools/\" && cmake "
       "-S \"$1\" -B \"$1/build\" -DBUILD_TESTING=OFF >/dev/null && cmake "
       "--build \"$1/build\" --target clockface >/dev/null && sed -i "
       "'0,/^  VERSION .*/s//  VERSION 9.9.9/' \"$1/CMakeLists.txt\" && sed "
       "-i '0,/^## /s//## 9.9.9 (2099-01-01)\\n\\n- A change.\\n\\n&/' "
       "\"$1/CHANGELOG.md\"",
       SOURCE_DIR, tree},
      "", 600);
  ASSERT_EQ(copied.status, 0) << all_output(copied);
  Result run = run_command({"bash", "-c",
                            ". \"$1/tools/lib.sh\"; native_build clockface "
                            "\"$1/build/clockface\" 'the program'",
                            "check", tree},
                           "", 600);
  EXPECT_EQ(run.status, 0) << all_output(run);
  EXPECT_EQ(run.out,
            "check: bringing the program in " + tree + "/build up to date\n");
  EXPECT_EQ(project_fact(tree + "/build", "version"), "9.9.9");
}

TEST_F(WholeRelease, ASmallDraftIsMadeCheckedAndServedAsCIDoesAWholeOne) {
  // The whole path, as CI takes it, for this machine's files alone: the
  // release of a clone, signed by a key that signs with a subkey; its
  // check; its site; and the site's check, with each family's client.
  const std::string script = R"sh(
set -euo pipefail
export GNUPGHOME=$1/gnupg
mkdir -m 700 "$GNUPGHOME"
made=("--faked-system-time" "$(date -u -d '2 days ago' +%Y%m%dT%H%M%S)!")
gpg --batch --quiet --passphrase '' "${made[@]}" --quick-gen-key 'CI <ci@example.org>' ed25519 cert never 2>/dev/null
gpg --batch --quiet --passphrase '' "${made[@]}" --quick-add-key \
  "$(gpg --batch --with-colons --list-keys ci@example.org | awk -F: '$1 == "fpr" { print $10; exit }')" \
  ed25519 sign never 2>/dev/null
git clone -q "$0" "$1/clone"
cd "$1/clone"
settings=(--contact 'CI <ci@example.org>' --url https://example.org/clockface)
tools/release.sh --draft --only "$(uname -m)" "${settings[@]}" --sign ci@example.org -o "$1/release"
tools/release_check.sh "${settings[@]}" "$1/release"
tools/site.sh --draft --sign ci@example.org -o "$1/site" "$1/release"
tools/site_check.sh "$1/site"
gpgconf --kill all
)sh";
  Result run =
      run_tool({"bash", "-c", script, SOURCE_DIR, scratch.path}, {}, 900);
  EXPECT_EQ(run.status, 0) << all_output(run);
  EXPECT_NE(
      run.out.find("release_check.sh: " + scratch.path + "/release is whole"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("site_check.sh: " + scratch.path +
                         "/site serves every client"),
            std::string::npos)
      << run.out;
}
