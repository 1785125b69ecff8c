// The site: what tools/site.sh refuses, all at once and before it makes
// anything, leaving the user's folders as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// Makes `dir` a release of `version` in form alone: a file of each name
// that a release holds, each holding `seed`, and SHA256SUMS over them;
// with `packages`, only those of a release of the packages alone.
void fake_release(const std::string &dir, const std::string &version,
                  const std::string &seed, bool packages = false) {
  Result made = run_command(
      {"bash", "-c",
       "set -e; shopt -s dotglob; . \"$0/tools/lib.sh\"; mkdir -p \"$1\"; "
       "cd \"$1\"; "
       "kinds=(); [ -z \"$4\" ] || mapfile -t kinds < <(package_kinds); "
       "release_contents \"$2\" \"${kinds[@]}\" >CONTENTS; "
       "release_files \"$2\" \"${kinds[@]}\" | sed 1,2d | "
       "while IFS= read -r name; do "
       "echo \"$3 $name\" >\"$name\"; done; sha256sum -- * >SHA256SUMS",
       SOURCE_DIR, dir, version, seed, packages ? "yes" : ""},
      "");
  ASSERT_EQ(made.status, 0) << all_output(made);
}

// The site's key, unless a test names another.
const std::string site_key = "site@example.org";

// Runs tools/site.sh with `args`, signed by `key`, with a GNUPGHOME of
// `scratch`'s, which holds no key unless a test made one: each refusal
// but the key's comes before the key is asked for.
Result site(const TempDir &scratch, std::vector<std::string> args,
            const std::string &key = site_key) {
  args.insert(args.begin(), {"bash", SOURCE_DIR "/tools/site.sh"});
  if (!key.empty())
    args.insert(args.begin() + 2, {"--sign", key});
  fs::create_directories(scratch.path + "/gnupg");
  fs::permissions(scratch.path + "/gnupg", fs::perms::owner_all);
  return run_tool(args, {"GNUPGHOME=" + scratch.path + "/gnupg"});
}

// Runs gpg with `args` on `scratch`'s GNUPGHOME.
Result gpg(const TempDir &scratch, std::vector<std::string> args) {
  args.insert(args.begin(), {"gpg", "--batch", "--quiet"});
  return run_tool(args, {"GNUPGHOME=" + scratch.path + "/gnupg"});
}

// Ends the gpg-agent and any other daemon gpg started for `scratch`'s
// GNUPGHOME.
void stop_gpg(const TempDir &scratch) {
  run_command({"gpgconf", "--kill", "all"}, "", 60, [&scratch] {
    setenv("GNUPGHOME", (scratch.path + "/gnupg").c_str(), 1);
  });
}

// The names in `dir`, sorted.
Files entries(const std::string &dir) {
  Files found;
  for (const auto &entry : fs::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

} // namespace

/// The site's refusals, run where tools/site.sh has what it needs.
class Site : public ::testing::Test {
protected:
  void SetUp() override {
    Result probe = site(scratch, {"-o", scratch.path + "/probe"});
    if (probe.err.find("site.sh: missing: ") == 0)
      GTEST_SKIP() << probe.err;
  }
  TempDir scratch;
  const std::string out = scratch.path + "/site";
};

TEST_F(Site, RefusesEveryReleaseThatIsWrongAtOnceAndMakesNothing) {
  const std::string good = scratch.path + "/good";
  fake_release(good, "1.0.0", "one");
  // Its files changed after its sums were made.
  const std::string changed = scratch.path + "/changed";
  fake_release(changed, "1.0.1", "one");
  std::ofstream(changed + "/clockface-1.0.1.tar.gz") << "another\n";
  // No release: an empty folder, and one whose sums name other files.
  const std::string empty = scratch.path + "/empty";
  fs::create_directories(empty);
  const std::string other = scratch.path + "/other";
  fs::create_directories(other);
  std::ofstream(other + "/notes.txt") << "notes\n";
  run_command(
      {"sh", "-c", "cd \"$0\" && sha256sum notes.txt >SHA256SUMS", other}, "");
  // A version that HTML would read as markup.
  const std::string markup = scratch.path + "/markup";
  fake_release(markup, "1.0<b>", "one");
  // One version twice, with other bytes.
  const std::string twin = scratch.path + "/twin";
  fake_release(twin, "1.0.0", "two");
  // The same release twice is one.
  const std::string again = scratch.path + "/again";
  fs::copy(good, again);

  // And a SITE that is the user's: named with them.
  fs::create_directories(out);
  std::ofstream(out + "/notes.txt") << "the user's\n";

  Result run = site(
      scratch, {"-o", out, good, changed, empty, other, markup, twin, again});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "site.sh: " + out +
                " is not empty, and is left as it is: name an absent or "
                "empty directory, or add --replace to replace an earlier "
                "site there\n"
                "site.sh: " +
                changed +
                ": its files do not match its SHA256SUMS\n"
                "site.sh: " +
                empty +
                " is no release: it has no SHA256SUMS\n"
                "site.sh: " +
                other +
                " is no release: its SHA256SUMS lists no CONTENTS, which says "
                "what a release holds\n"
                "site.sh: " +
                markup +
                " is no release: its CONTENTS does not begin "
                "clockface|VERSION|whole or |packages\n"
                "site.sh: " +
                twin + " and " + good +
                " are both release 1.0.0, with different files\n");
  EXPECT_EQ(entries(out), Files{"notes.txt"});
  EXPECT_EQ(entries(scratch.path),
            (Files{"again", "changed", "empty", "gnupg", "good", "markup",
                   "other", "site", "twin"}));
}

TEST_F(Site, TakesAnOlderReleaseOfItsPackagesAloneButNeverTheNewest) {
  const std::string older = scratch.path + "/older";
  fake_release(older, "1.0.0", "one", true);
  const std::string newer = scratch.path + "/newer";
  fake_release(newer, "1.0.1", "one", true);
  const std::string whole = scratch.path + "/whole";
  fake_release(whole, "1.0.1", "one");
  // A release of its packages with one of them left out is none.
  const std::string short_of_one = scratch.path + "/short";
  fake_release(short_of_one, "0.9.0", "one", true);
  Result removed = run_command(
      {"sh", "-c",
       "cd \"$0\" && name=$(awk '$2 !~ /tar.gz$/ && $2 != \"CONTENTS\" { "
       "print $2; exit }' SHA256SUMS) && rm \"$name\" && grep -v \"  $name$\" "
       "SHA256SUMS >sums && mv sums SHA256SUMS",
       short_of_one},
      "");
  ASSERT_EQ(removed.status, 0) << all_output(removed);

  Result refused = site(scratch, {"-o", out, older, newer});
  EXPECT_EQ(refused.status, 1) << all_output(refused);
  EXPECT_EQ(refused.err, "site.sh: " + newer +
                             " holds the packages of 1.0.1 alone: the newest "
                             "release of a site is a whole one\n");
  refused = site(scratch, {"-o", out, short_of_one, whole});
  EXPECT_EQ(refused.err, "site.sh: " + short_of_one +
                             " is no release of 0.9.0: its SHA256SUMS does "
                             "not list the files its CONTENTS names\n");
  // Taken: the next thing it asks for is the key, which there is none of.
  Result taken = site(scratch, {"-o", out, older, whole});
  EXPECT_EQ(taken.status, 1) << all_output(taken);
  EXPECT_EQ(taken.err.substr(0, taken.err.find(" (")),
            "site.sh: gpg has no secret key '" + site_key + "'");
  EXPECT_FALSE(fs::exists(out));

  // The newest is the newest as the packages' tools order versions, not
  // as text sorts: of each pair, the second.
  const std::pair<const char *, const char *> pairs[] = {
      {"1.0.9", "1.0.10"},
      {"1.9.0", "1.10.0"},
      {"9.0.0", "10.0.0"},
      {"1.0.0~rc1", "1.0.0"},
  };
  int n = 0;
  for (const auto &[low, high] : pairs) {
    SCOPED_TRACE(std::string(low) + " before " + high);
    const std::string dir = scratch.path + "/pair" + std::to_string(n++);
    fake_release(dir + "/low", low, "one");
    fake_release(dir + "/high", high, "one", true);
    fake_release(dir + "/low-alone", low, "one", true);
    fake_release(dir + "/high-whole", high, "one");
    Result run = site(scratch, {"-o", out, dir + "/high", dir + "/low"});
    EXPECT_EQ(run.err, "site.sh: " + dir + "/high holds the packages of " +
                           high +
                           " alone: the newest release of a site is a whole "
                           "one\n");
    run = site(scratch, {"-o", out, dir + "/high-whole", dir + "/low-alone"});
    EXPECT_EQ(run.err.substr(0, run.err.find(" (")),
              "site.sh: gpg has no secret key '" + site_key + "'");
  }
}

TEST_F(Site, TakesOnlyReleasesSignedByItsKeyAndOnlyAKeyThatCanSign) {
  // Keys of the test's own: the site's, another, and one that expired.
  for (const std::vector<std::string> &made :
       {std::vector<std::string>{"--quick-gen-key", site_key, "ed25519", "sign",
                                 "never"},
        {"--quick-gen-key", "other@example.org", "ed25519", "sign", "never"},
        {"--faked-system-time", "20200101T000000!", "--quick-gen-key",
         "old@example.org", "ed25519", "sign", "1d"}}) {
    std::vector<std::string> args = {"--passphrase", ""};
    args.insert(args.end(), made.begin(), made.end());
    Result generated = gpg(scratch, args);
    ASSERT_EQ(generated.status, 0) << all_output(generated);
  }
  // Signed as tools/release.sh --sign signs: its SHA256SUMS, and its
  // source archive.
  const auto signed_as = [&](const std::string &dir, const std::string &key,
                             const std::string &version) {
    for (const std::string &file :
         {std::string("SHA256SUMS"), "clockface-" + version + ".tar.gz"}) {
      Result made = gpg(scratch, {"--local-user", key, "--armor", "--output",
                                  dir + "/" + file + signature_suffix(),
                                  "--detach-sign", dir + "/" + file});
      ASSERT_EQ(made.status, 0) << all_output(made);
    }
  };
  const std::string good = scratch.path + "/good";
  fake_release(good, "1.0.1", "one");
  signed_as(good, site_key, "1.0.1");
  const std::string bare = scratch.path + "/bare";
  fake_release(bare, "1.0.0", "one", true);
  const std::string other = scratch.path + "/other";
  fake_release(other, "0.9.0", "one");
  signed_as(other, "other@example.org", "0.9.0");
  // Its files changed, and its sums made again, after it was signed.
  const std::string signed_one = scratch.path + "/signed";
  fake_release(signed_one, "0.8.0", "one");
  signed_as(signed_one, site_key, "0.8.0");
  const std::string changed = scratch.path + "/changed";
  fake_release(changed, "0.8.0", "two");
  for (const std::string &signed_file :
       {std::string("SHA256SUMS"), std::string("clockface-0.8.0.tar.gz")})
    fs::copy(signed_one + "/" + signed_file + signature_suffix(), changed);

  // A site to publish is signed by the project's key alone, which
  // packaging/signing-key names.
  Result run = site(scratch, {"-o", out, good});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_NE(run.err.find("packaging/signing-key names no signing key of the "
                         "project's yet"),
            std::string::npos)
      << run.err;

  // The rest as a draft site, which any key signs.
  run = site(scratch, {"--draft", "-o", out, good, bare, other, changed});
  EXPECT_EQ(run.status, 1) << all_output(run);
  Result listed =
      gpg(scratch, {"--with-colons", "--list-secret-keys", site_key});
  const size_t at = listed.out.find("\nfpr:::::::::");
  ASSERT_NE(at, std::string::npos) << listed.out;
  const std::string fingerprint = listed.out.substr(at + 13, 40);
  auto not_ours = [&](const std::string &dir, const std::string &version) {
    std::string said;
    for (const std::string &signature :
         {"SHA256SUMS" + signature_suffix(),
          "clockface-" + version + ".tar.gz" + signature_suffix()})
      said += "site.sh: " + dir + ": its " + signature +
              " is no good signature by " + fingerprint + ", the site's key\n";
    return said;
  };
  std::string unsigned_said;
  for (const std::string &signature :
       {"SHA256SUMS" + signature_suffix(),
        "clockface-1.0.0.tar.gz" + signature_suffix()})
    unsigned_said += "site.sh: " + bare + " is not signed: it has no " +
                     signature + " (tools/release.sh --sign " + site_key +
                     " signs a release as it is made)\n";
  // Each named, oldest first.
  EXPECT_EQ(run.err, not_ours(changed, "0.8.0") + not_ours(other, "0.9.0") +
                         unsigned_said);
  EXPECT_FALSE(fs::exists(out));
  // A release whose files fail their sums is named with one signed by
  // another key, at once.
  const std::string broken = scratch.path + "/broken";
  fake_release(broken, "0.7.0", "one");
  std::ofstream(broken + "/clockface-0.7.0.tar.gz") << "changed\n";
  run = site(scratch, {"--draft", "-o", out, broken, other, good});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.err, "site.sh: " + broken +
                         ": its files do not match its SHA256SUMS\n" +
                         not_ours(other, "0.9.0"));

  run = site(scratch, {"--draft", "-o", out, good}, "old@example.org");
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.err, "site.sh: the key 'old@example.org' expired on "
                     "2020-01-02, and signs nothing\n");
  run = site(scratch, {"--draft", "-o", out, good}, "example.org");
  EXPECT_EQ(run.err, "site.sh: 'example.org' names 3 secret keys of gpg's: "
                     "name one by its fingerprint\n");
  // Without a key named, none is taken for it; a command line that lacks
  // more says so of each, at once.
  run = site(scratch, {"-o", out, good}, "");
  EXPECT_EQ(run.status, 2) << all_output(run);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "site.sh: the site is signed, by the key that signed its "
            "releases: name it (--sign KEY)");
  EXPECT_FALSE(fs::exists(out));
  run = site(scratch, {"--date", "soon"}, "");
  EXPECT_EQ(run.status, 2) << all_output(run);
  EXPECT_EQ(run.err.substr(0, run.err.find("\nusage: ")),
            "site.sh: the site needs a directory to go in (-o SITE)\n"
            "site.sh: the site is signed, by the key that signed its "
            "releases: name it (--sign KEY)\n"
            "site.sh: the site needs a release (RELEASE...)\n"
            "site.sh: --date soon is no date that date -d reads");
  stop_gpg(scratch);
}

// Makes two tiny releases, real files of each kind, signed by a key of a
// primary that only certifies and a subkey that signs, as an offline
// primary has it, in `scratch`; and their site, of a date of its own, in
// `out`. Skips the test where they cannot be made here.
static void tiny_site(const TempDir &scratch, const std::string &out) {
  Result made = run_command(
      {"bash", "-c",
       "set -e; export GNUPGHOME=$1/gnupg; "
       "g() { gpg --batch --quiet --passphrase '' \"$@\" 2>/dev/null; }; "
       "g --faked-system-time 20261201T000000! --quick-gen-key "
       "site@example.org ed25519 cert never; "
       "g --faked-system-time 20261201T000000! --quick-add-key \"$(gpg "
       "--batch --with-colons --list-keys site@example.org | awk -F: '$1 == "
       "\"fpr\" { print $10; exit }')\" ed25519 sign never; "
       "for v in 1.0.0 1.0.1; do bash \"$0/tests/tiny_release.sh\" "
       "\"$1/$v\" $v site@example.org https://example.org/clockface; done",
       SOURCE_DIR, scratch.path},
      "");
  if (made.err.find("tiny_release.sh: missing: ") != std::string::npos)
    GTEST_SKIP() << made.err;
  ASSERT_EQ(made.status, 0) << all_output(made);
  Result run =
      site(scratch, {"--draft", "--date", "2027-01-02 12:00:00 UTC", "-o", out,
                     scratch.path + "/1.0.1", scratch.path + "/1.0.0"});
  ASSERT_EQ(run.status, 0) << all_output(run);
}

TEST_F(Site, MakesEachRepositoryDatedAndSignedAndSetUpAsInstallSays) {
  tiny_site(scratch, out);
  if (HasFatalFailure() || IsSkipped())
    return;
  Result listed = gpg(scratch, {"--with-colons", "--list-keys", site_key});
  const size_t at = listed.out.find("\nfpr:::::::::");
  ASSERT_NE(at, std::string::npos) << listed.out;
  const std::string fingerprint = listed.out.substr(at + 13, 40);

  // Every signature of the site good by its key, as gpgv, which the
  // families' clients verify with, finds it.
  const auto verified = [&](const std::string &signature,
                            const std::string &data = "") {
    std::vector<std::string> args = {"gpgv", "--keyring", out + "/KEY.gpg",
                                     out + "/" + signature};
    if (!data.empty())
      args.push_back(out + "/" + data);
    Result checked = run_command(args, "");
    EXPECT_EQ(checked.status, 0) << signature << ": " << all_output(checked);
  };
  verified("debian/dists/stable/InRelease");
  // Made with the digest packaging/signature names, as OpenPGP numbers
  // it.
  const std::map<std::string, std::string> numbers = {
      {"SHA256", "8"}, {"SHA384", "9"}, {"SHA512", "10"}, {"SHA224", "11"}};
  const std::string digest = signature_setting("digest");
  ASSERT_TRUE(numbers.count(digest)) << digest;
  Result packets = gpg(
      scratch, {"--list-packets", out + "/debian/dists/stable/Release.gpg"});
  EXPECT_NE(packets.out.find("digest algo " + numbers.at(digest) + ","),
            std::string::npos)
      << packets.out;
  verified("debian/dists/stable/Release.gpg", "debian/dists/stable/Release");
  verified("rpm/repodata/repomd.xml.asc", "rpm/repodata/repomd.xml");
  for (const Architecture &arch : architectures()) {
    if (arch.packages.find("arch") == std::string::npos)
      continue;
    const std::string dir = "arch/" + arch.machine + "/";
    for (const std::string &file :
         {std::string("clockface.db"), std::string("clockface.files"),
          "clockface-1.0.0-1-" + arch.machine + ".pkg.tar.zst",
          "clockface-1.0.1-1-" + arch.machine + ".pkg.tar.zst"})
      verified(dir + file + ".sig", dir + file);
  }

  // APT's Release: dated by the site, valid for 90 days after it, for
  // every architecture of the table's Debian packages.
  const std::string release =
      "\n" + contents(out + "/debian/dists/stable/Release");
  std::string debian;
  for (const Architecture &arch : architectures())
    if (arch.packages.find("debian") != std::string::npos)
      debian += (debian.empty() ? "" : " ") + arch.debian;
  for (const std::string &field :
       std::vector<std::string>{"Date: Sat, 02 Jan 2027 12:00:00 +0000",
                                "Valid-Until: Fri, 02 Apr 2027 12:00:00 +0000",
                                "Architectures: " + debian, "Suite: stable"})
    EXPECT_NE(release.find("\n" + field + "\n"), std::string::npos)
        << "no " << field << " in Release:\n"
        << release;

  // The page's set-up for each repository is INSTALL.md's, word for word,
  // with URL and FINGERPRINT for the home page and the key's; it says
  // when the site is signed anew.
  const std::string page = contents(out + "/index.html");
  const std::string install = contents(SOURCE_DIR "/INSTALL.md");
  int setups = 0;
  for (const Kind &kind : kinds()) {
    const std::string head = "<h2 id=\"" + kind.name + "\">";
    size_t from = page.find(head);
    if (from == std::string::npos ||
        page.compare(page.find('\n', from) + 1, 12, "<pre><code>(") != 0)
      continue;
    from = page.find("<pre><code>", from) + 11;
    std::string block = page.substr(from, page.find("\n\n", from) - from);
    for (const auto &[coded, plain] :
         std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"},
             {"&gt;", ">"},
             {"&quot;", "\""},
             {"&amp;", "&"},
             {"https://example.org/clockface/", "URL/"},
             {fingerprint, "FINGERPRINT"}})
      for (size_t i; (i = block.find(coded)) != std::string::npos;)
        block.replace(i, coded.size(), plain);
    EXPECT_NE(install.find("```sh\n" + block + "\n```"), std::string::npos)
        << "INSTALL.md does not give the page's set-up for " << kind.name
        << ":\n"
        << block;
    setups++;
  }
  EXPECT_EQ(setups, 3) << "the page gives a set-up for each repository";
  EXPECT_NE(page.find("It is signed anew before 2027-04-02"),
            std::string::npos);
  stop_gpg(scratch);
}

TEST_F(Site, EachSetUpTrustsTheSitesKeyAloneAndStopsForAnyOther) {
  // The page's set-up of each repository, run whole as root would, by the
  // site's check: it installs the site's key alone, and stops before it
  // changes anything for another key, one beside another's public or
  // secret key, a revoked or expired key, or a redirect to http.
  tiny_site(scratch, out);
  if (HasFatalFailure() || IsSkipped())
    return;
  Result run =
      run_tool({"bash", SOURCE_DIR "/tools/site_check.sh", "--set-ups", out},
               {"GNUPGHOME=" + scratch.path + "/gnupg"});
  if (run.err.rfind("site_check.sh: missing: ", 0) == 0)
    GTEST_SKIP() << run.err;
  EXPECT_EQ(run.status, 0) << all_output(run);
  for (const Kind &kind : kinds()) {
    if (run.out.find("== " + kind.name + ": its repository") ==
        std::string::npos)
      continue;
    EXPECT_NE(run.out.find("== " + kind.name +
                           ": its repository, with its own client\n"
                           "   INSTALL.md gives the page's set-up\n"
                           "   the page's set-up, run whole: it installs the "
                           "site's key alone"),
              std::string::npos)
        << run.out;
  }
  EXPECT_NE(
      run.out.find("site_check.sh: " + out + " gives each repository's set-up"),
      std::string::npos)
      << run.out;
  stop_gpg(scratch);
}

TEST_F(Site, TakesEachReleaseAtItsWordThoughTheTablesHaveChanged) {
  // An older release, made before its tables changed: it holds a static
  // program of a machine that tools/architectures no longer has, and a
  // file of a kind that packaging/kinds no longer has, and no RPM, a kind
  // that came after it, and its table had no field triplet; its CONTENTS
  // says so. The site takes it at its
  // word, beside a release of today's tables, and offers each release's
  // own files. A copy of it with a file changed and its sums made again,
  // but not signed again, is refused.
  Result made = run_command(
      {"bash", "-c",
       "set -e; export GNUPGHOME=$1/gnupg; "
       "gpg --batch --quiet --passphrase '' --faked-system-time "
       "20261201T000000! --quick-gen-key site@example.org ed25519 sign never "
       "2>/dev/null; "
       "for v in 1.0.0 1.0.1; do bash \"$0/tests/tiny_release.sh\" "
       "\"$1/$v\" $v site@example.org https://example.org/clockface; done; "
       "cd \"$1/1.0.0\"; rm clockface-1.0.0-1.*.rpm; "
       "grep -v '^rpm|' CONTENTS >new; "
       "cp clockface-1.0.0-x86_64-linux.tar.gz "
       "clockface-1.0.0-mips64el-linux.tar.gz; "
       "echo 'static|clockface-1.0.0-mips64el-linux.tar.gz|mips64el|"
       "mips64el-linux-gnuabi64|mips64el|mips64el|MIPS R4000||cross||That "
       "is 64-bit MIPS.' >>new; "
       "echo snap >clockface_1.0.0_amd64.snap; "
       "echo 'snap|clockface_1.0.0_amd64.snap|x86_64|x86_64-linux-gnu|amd64|"
       "x86_64|X86-64|pie|security||PCs.' >>new; "
       // And the table had no triplet then: its fields, and each line.
       "awk -F'|' -v OFS='|' '$1 == \"fields\" { for (i = 3; i < NF; i++) "
       "$i = $(i + 1); NF-- } NR > 2 && NF > 3 { for (i = 4; i < NF; i++) "
       "$i = $(i + 1); NF-- } { print }' new >CONTENTS; rm new; "
       "suffix=$2; unsigned() { ls -A | awk -v s=\"$suffix\" 'substr($0, "
       "length($0) - "
       "length(s) + 1) != s'; }; "
       "rm -f SHA256SUMS*; sha256sum -- $(unsigned) >sums; "
       "mv sums SHA256SUMS; "
       "gpg --batch --quiet --armor --detach-sign -o SHA256SUMS$2 SHA256SUMS; "
       "cp -R \"$1/1.0.0\" \"$1/changed\"; cd \"$1/changed\"; "
       "echo changed >clockface_1.0.0_amd64.snap; rm SHA256SUMS; "
       "sha256sum -- $(unsigned) >sums; mv sums SHA256SUMS",
       SOURCE_DIR, scratch.path, signature_suffix()},
      "");
  if (made.err.find("tiny_release.sh: missing: ") != std::string::npos)
    GTEST_SKIP() << made.err;
  ASSERT_EQ(made.status, 0) << all_output(made);
  Result changed = site(scratch, {"--draft", "-o", out, scratch.path + "/1.0.1",
                                  scratch.path + "/changed"});
  EXPECT_EQ(changed.status, 1) << all_output(changed);
  EXPECT_NE(changed.err.find("changed: its SHA256SUMS" + signature_suffix() +
                             " is no good signature"),
            std::string::npos)
      << changed.err;
  EXPECT_FALSE(fs::exists(out));

  Result run = site(scratch, {"--draft", "-o", out, scratch.path + "/1.0.1",
                              scratch.path + "/1.0.0"});
  ASSERT_EQ(run.status, 0) << all_output(run);
  EXPECT_NE(run.out.find("site of 1.0.0 1.0.1,"), std::string::npos) << run.out;
  for (const char *file :
       {"releases/1.0.0/clockface-1.0.0-mips64el-linux.tar.gz",
        "debian/pool/main/c/clockface/clockface_1.0.0_amd64.deb",
        "releases/1.0.0/clockface_1.0.0_amd64.snap",
        "releases/1.0.1/clockface-1.0.1-1.x86_64.rpm",
        "rpm/clockface-1.0.1-1.x86_64.rpm"})
    EXPECT_TRUE(fs::exists(out + "/" + file)) << file;
  EXPECT_FALSE(fs::exists(out + "/rpm/clockface-1.0.0-1.x86_64.rpm"));
  // APT's index of amd64 offers both, as each release's own fields say.
  const std::string packages =
      contents(out + "/debian/dists/stable/main/binary-amd64/Packages");
  for (const char *version : {"1.0.0", "1.0.1"})
    EXPECT_NE(packages.find("\nVersion: " + std::string(version) + "\n"),
              std::string::npos)
        << packages;
  const std::string page = contents(out + "/index.html");
  EXPECT_NE(page.find("releases/1.0.0/clockface-1.0.0-mips64el-linux.tar.gz"),
            std::string::npos);
  EXPECT_NE(page.find("The newest release is 1.0.1."), std::string::npos);
  stop_gpg(scratch);
}

TEST_F(Site, TakesADraftReleaseOnlyForADraftSite) {
  // A release whose static programs' notice says it is a draft, as
  // tools/release.sh --draft makes it.
  const std::string draft = scratch.path + "/draft";
  fake_release(draft, "1.0.0", "one");
  Result made = run_command(
      {"bash", "-c",
       "set -e; . \"$0/tools/lib.sh\"; cd \"$1\"; "
       "name=$(release_name \"$(kind_per machine)\" 1.0.0 "
       "\"$(architectures | first_line)\"); name=${name%.tar.gz}; "
       "mkdir -p \"made/$name\"; echo 'DRAFT, NOT TO PUBLISH. This program "
       "was built for testing.' >\"made/$name/NOTICE\"; "
       "tar -czf \"$name.tar.gz\" -C made \"$name\"; rm -r made; "
       "rm SHA256SUMS; shopt -s dotglob; sha256sum -- * >../sums; mv ../sums "
       "SHA256SUMS",
       SOURCE_DIR, draft},
      "");
  ASSERT_EQ(made.status, 0) << all_output(made);
  Result run = site(scratch, {"-o", out, draft});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.err, "site.sh: " + draft +
                         " is a draft, not to publish (tools/release.sh "
                         "--draft made it): site.sh --draft makes a site to "
                         "test\n");
  // A draft site takes it: the next thing it asks for is the key.
  run = site(scratch, {"--draft", "-o", out, draft});
  EXPECT_EQ(run.err.substr(0, run.err.find(" (")),
            "site.sh: gpg has no secret key '" + site_key + "'");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Site, WritesOnlyIntoAFolderOfTheUsersOwnThatNoOneElseMayWrite) {
  // Another user, who may write a folder, could change the site in it
  // as it is made: its key and the fingerprint the page gives above all.
  const std::string release = scratch.path + "/release";
  fake_release(release, "1.0.0", "one");
  fs::create_directories(out);
  fs::permissions(out, fs::perms::all);
  Result run = site(scratch, {"-o", out, release});
  EXPECT_EQ(run.status, 1) << all_output(run);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "site.sh: " + out +
                " may be written by others than its owner (mode 777), and is "
                "left as it is: name a directory that only you may write "
                "(chmod go-w)");
  if (geteuid() == 0) {
    fs::permissions(out, fs::perms::owner_all);
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    run = site(scratch, {"-o", out, release});
    EXPECT_EQ(run.status, 1) << all_output(run);
    EXPECT_NE(run.err.find(" not to root, and is left as it is: name a "
                           "directory of your own"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Site, RefusesADateAheadOfNow) {
  // No client takes a site dated ahead until then; and a later real site
  // would be older than it. Five minutes of a clock's drift are let be.
  const std::string release = scratch.path + "/release";
  fake_release(release, "1.0.0", "one");
  Result run = site(scratch, {"--date", "now + 1 hour", "-o", out, release});
  EXPECT_EQ(run.status, 2) << all_output(run);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n'))
                .rfind("site.sh: --date now + 1 hour is ", 0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("more than five minutes from now"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(out));
  run = site(scratch, {"--date", "now + 4 minutes", "-o", out, release});
  EXPECT_EQ(run.err.find("five minutes"), std::string::npos) << run.err;
}

TEST_F(Site, WritesOnlyIntoAnEmptyFolderOrOverAnEarlierSiteWhenToldTo) {
  const std::string release = scratch.path + "/release";
  fake_release(release, "1.0.0", "one");
  fs::create_directories(out);
  std::ofstream(out + "/notes.txt") << "the user's\n";

  // Each refusal: status 1, and the reason, which names SITE as typed.
  const auto refused = [&](const std::vector<std::string> &args,
                           const std::string &why) {
    Result run = site(scratch, args);
    EXPECT_EQ(run.status, 1) << all_output(run);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              "site.sh: " + out + " " + why);
  };
  refused({"-o", out, release},
          "is not empty, and is left as it is: name an absent or empty "
          "directory, or add --replace to replace an earlier site there");
  refused({"--replace", "-o", out, release},
          "holds no earlier site (it has no .site-files), and is left as it "
          "is");

  // An earlier site, with the user's file and folder beside its own.
  fs::create_directories(out + "/releases/0.9.0");
  fs::create_directories(out + "/drafts");
  std::ofstream(out + "/index.html") << "an earlier page\n";
  std::ofstream(out + "/releases/0.9.0/SHA256SUMS") << "\n";
  std::ofstream(out + "/.site-files")
      << "index.html\nreleases/0.9.0/SHA256SUMS\n";
  refused({"--replace", "-o", out, release},
          "holds files that no site made, and is left as it is: drafts/ "
          "notes.txt");
  EXPECT_EQ(entries(out), (Files{".site-files", "drafts", "index.html",
                                 "notes.txt", "releases"}));
  EXPECT_EQ(contents(out + "/index.html"), "an earlier page\n");

  // A list that names files outside SITE, which --replace would remove.
  const std::string kept = scratch.path + "/kept";
  std::ofstream(kept) << "the user's\n";
  fs::remove(out + "/notes.txt");
  fs::remove(out + "/drafts");
  std::ofstream(out + "/.site-files")
      << "index.html\n../kept\n" + kept + "\nreleases/../../kept\n";
  refused({"--replace", "-o", out, release},
          "holds a .site-files that names files outside it, and is left as it "
          "is: ../kept " +
              kept + " releases/../../kept");
  EXPECT_EQ(contents(kept), "the user's\n");
  EXPECT_EQ(contents(out + "/index.html"), "an earlier page\n");

  // A link in SITE, through which --replace would remove what it leads
  // to: no site makes one.
  fs::create_directories(scratch.path + "/elsewhere");
  std::ofstream(scratch.path + "/elsewhere/SHA256SUMS") << "the user's\n";
  fs::rename(out + "/releases/0.9.0", scratch.path + "/moved");
  fs::create_directory_symlink(scratch.path + "/elsewhere",
                               out + "/releases/0.9.0");
  std::ofstream(out + "/.site-files")
      << "index.html\nreleases/0.9.0/SHA256SUMS\n";
  refused({"--replace", "-o", out, release},
          "holds links, which no site makes, and is left as it is: "
          "releases/0.9.0");
  EXPECT_EQ(contents(scratch.path + "/elsewhere/SHA256SUMS"), "the user's\n");
  fs::remove(out + "/releases/0.9.0");
  fs::rename(scratch.path + "/moved", out + "/releases/0.9.0");

  // An earlier site is replaced only by a later one: one of no known
  // date, of the date given, or of a later one, stays.
  std::ofstream(out + "/.site-files")
      << "index.html\nreleases/0.9.0/SHA256SUMS\n.site-date\n";
  refused({"--replace", "--date", "2026-12-18", "-o", out, release},
          "holds a site whose date is not known (it has no .site-date), and "
          "is left as it is");
  for (const char *date : {"2026-12-18T00:00:00Z", "2027-01-01T00:00:00Z"}) {
    std::ofstream(out + "/.site-date") << date << "\n";
    refused({"--replace", "--date", "2026-12-18", "-o", out, release},
            "holds a site of " + std::string(date) +
                ", and this one's date, 2026-12-18T00:00:00Z, is no later: a "
                "site replaces only an earlier one, and " +
                out + " is left as it is");
  }
  EXPECT_EQ(contents(out + "/index.html"), "an earlier page\n");
  // A date is one that date -d reads.
  Result undated = site(scratch, {"--date", "soon", "-o", out, release});
  EXPECT_EQ(undated.status, 2) << all_output(undated);
  EXPECT_EQ(undated.err.substr(0, undated.err.find('\n')),
            "site.sh: --date soon is no date that date -d reads");
}

TEST_F(Site, CheckStopsAtOnceWithItsServerAndRemovesItsFiles) {
  // HUP, INT and TERM, each to the check alone and to its process group,
  // once its HTTP server serves the site: here while it imports the
  // site's key, by a gpg that never ends. The server, and all
  // else it started, ends with it, and its files go.
  Result needs = run_command({"bash", "-c",
                              ". \"$0/tools/lib.sh\"; missing $(needs_of "
                              "set-ups site-check) | tr '\\n' ' '",
                              SOURCE_DIR},
                             "");
  if (!needs.out.empty())
    GTEST_SKIP() << "tools/site_check.sh needs: " << needs.out;
  fs::create_directories(out + "/releases/1.0.0");
  std::ofstream(out + "/releases/1.0.0/CONTENTS") << "clockface|1.0.0|whole\n";
  std::ofstream(out + "/index.html")
      << "<pre><code>$ echo 07:30 | clockface\n+---+\nend</code></pre>\n";
  const std::string bin = scratch.path + "/bin", tmp = scratch.path + "/tmp";
  fs::create_directories(tmp);
  fs::create_directories(bin);
  write_script(bin + "/gpg", "#!/bin/sh\n: >\"$STARTED\"\nexec sleep 600\n");
  const std::string path = bin + ":" + std::getenv("PATH");
  stop_each_way(
      [&](const std::string &mark, std::string &started) {
        started = scratch.path + "/started";
        fs::remove(started);
        return spawn({"bash", SOURCE_DIR "/tools/site_check.sh", out}, [&] {
          setenv("TMPDIR", tmp.c_str(), 1);
          setenv("PATH", path.c_str(), 1);
          setenv("STARTED", started.c_str(), 1);
          putenv(const_cast<char *>(mark.c_str()));
        });
      },
      [&](const std::string &what, int) {
        EXPECT_TRUE(fs::is_empty(tmp)) << what << ": files left behind";
      });
}
