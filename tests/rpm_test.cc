// The RPM spec the build makes, for the source archive to carry.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

TEST(RpmSpec, HasTheProjectsVersionAndChangelog) {
  // The spec the source archive carries, as configuring this tree made
  // it: the version of project(), and a %changelog of the package's own,
  // with an entry for each release of CHANGELOG.md, read here on its own.
  const std::string spec = contents(BINARY_DIR "/docs/clockface.spec");
  ASSERT_FALSE(spec.empty()) << "configuring made no spec";
  EXPECT_NE(spec.find("\nVersion:        " PROJECT_VERSION "\n"),
            std::string::npos);
  const std::string contact = project_fact(BINARY_DIR, "contact");
  ASSERT_FALSE(contact.empty()) << BINARY_DIR "/project-facts has no contact";
  // An entry of the package's own for each release, newest first: the
  // first package, then each update.
  const std::vector<Release> releases = changelog_releases();
  std::string want = "%changelog\n";
  for (size_t n = 0; n < releases.size(); n++) {
    const std::time_t t = releases[n].epoch;
    char date[32];
    std::strftime(date, sizeof date, "%a %b %d %Y", std::gmtime(&t));
    want += std::string(n ? "\n" : "") + "* " + date + " " + contact + " - " +
            releases[n].version + "-1\n" +
            (n + 1 < releases.size()
                 ? "- Update to " + releases[n].version
                 : "- First package, of " + releases[n].version) +
            "\n";
  }
  const size_t changelog = spec.find("%changelog\n");
  ASSERT_NE(changelog, std::string::npos) << spec;
  EXPECT_EQ(spec.substr(changelog), want);
}

TEST(RpmSpec, StaticLicenseIsTheProjectsAndEachLibrarysThatRpmlintTakes) {
  // The static RPM's License is MIT and the license of each library that
  // packaging/static/libraries names, once each; rpmlint's configuration
  // takes each of them as valid.
  std::string want = "MIT";
  for (const std::string &license : static_library_licenses())
    if ((want + " AND").find(" AND " + license + " AND") == std::string::npos)
      want += " AND " + license;
  const std::string spec = contents(BINARY_DIR "/docs/clockface.spec");
  EXPECT_NE(spec.find("\n%if %{with static}\n# It needs nothing of the system "
                      "it goes into.\nAutoReq:        no\nLicense:        " +
                      want + "\n"),
            std::string::npos)
      << spec;
  const std::string rpmlint =
      contents(SOURCE_DIR "/packaging/rpm/rpmlint.toml");
  for (const std::string &license : static_library_licenses()) {
    const size_t with = license.find(" WITH ");
    EXPECT_NE(rpmlint.find("\"" + license.substr(0, with) + "\""),
              std::string::npos)
        << "rpmlint.toml does not take " << license.substr(0, with);
    if (with != std::string::npos) {
      EXPECT_NE(rpmlint.find("ValidLicenseExceptions = [\"" +
                             license.substr(with + 6) + "\"]"),
                std::string::npos)
          << "rpmlint.toml does not take " << license.substr(with + 6);
    }
  }
}

TEST(RpmSpec, ChecksTheArchiveAgainstItsSignatureWithGpgverify) {
  // %prep checks the archive against the signature and the key beside it
  // before it unpacks it, with gpgverify: Fedora's rpm has it, and
  // Debian's takes it from packaging/rpm/debian.macros. A changed byte,
  // or no signature, stops the build; so does an rpm without gpgverify,
  // which checks nothing; --without signature checks nothing.
  if (run_command({"sh", "-c", "command -v rpmbuild gpg gpgv"}, "").status)
    GTEST_SKIP() << "rpmbuild, gpg or gpgv is not installed";
  TempDir scratch;
  const std::string name = "clockface-" PROJECT_VERSION;
  const std::string sources = scratch.path + "/sources/";
  Result made = run_command({"bash", "-c", R"(set -euo pipefail
cd "$0"
mkdir -m 700 gnupg && export GNUPGHOME=$PWD/gnupg
mkdir sources "$1" home && echo files >"$1/files"
tar -czf "sources/$1.tar.gz" "$1"
gpg --batch --quiet --passphrase '' --quick-gen-key someone@example.org ed25519 sign never
gpg --batch --export >sources/KEY.gpg
gpg --batch --armor --detach-sign -o "sources/$1.tar.gz$2" "sources/$1.tar.gz"
gpgconf --kill gpg-agent)",
                             scratch.path, name, signature_suffix()},
                            "");
  ASSERT_EQ(made.status, 0) << all_output(made);
  auto prep = [&](const std::vector<std::string> &with, bool macros = true) {
    std::vector<std::string> argv = {"env",
                                     "HOME=" + scratch.path + "/home",
                                     "rpmbuild",
                                     "-bp",
                                     "--nodeps",
                                     "--define",
                                     "_topdir " + scratch.path + "/top",
                                     "--define",
                                     "_sourcedir " + sources};
    if (macros)
      argv.insert(argv.end(),
                  {"--load", SOURCE_DIR "/packaging/rpm/debian.macros"});
    argv.insert(argv.end(), with.begin(), with.end());
    argv.push_back(BINARY_DIR "/docs/clockface.spec");
    return run_command(argv, "");
  };
  Result good = prep({});
  EXPECT_EQ(good.status, 0) << all_output(good);
  EXPECT_NE(good.err.find("Good signature"), std::string::npos)
      << all_output(good);
  Result unverified = prep({}, false);
  EXPECT_NE(unverified.status, 0) << all_output(unverified);
  const std::string archive = sources + name + ".tar.gz";
  fs::copy_file(archive, scratch.path + "/kept.tar.gz");
  Result changed = run_command(
      {"sh", "-c",
       "printf X | dd of=\"$0\" bs=1 seek=20 conv=notrunc 2>/dev/null",
       archive},
      "");
  ASSERT_EQ(changed.status, 0) << all_output(changed);
  Result bad = prep({});
  EXPECT_NE(bad.status, 0) << all_output(bad);
  EXPECT_NE(bad.err.find("BAD signature"), std::string::npos)
      << all_output(bad);
  fs::remove(archive + signature_suffix());
  Result none = prep({});
  EXPECT_NE(none.status, 0) << all_output(none);
  // A draft's archive has no signature: built as one, nothing is checked.
  fs::remove(sources + "KEY.gpg");
  fs::copy_file(scratch.path + "/kept.tar.gz", archive,
                fs::copy_options::overwrite_existing);
  Result unchecked = prep({"--without", "signature"});
  EXPECT_EQ(unchecked.status, 0) << all_output(unchecked);
}

TEST(RpmKind, ReleaseRefusesAFolderWhosePathHasABlank) {
  // rpmbuild cannot build in a directory whose path has a blank: a
  // release to be made in one (DIR's nearest folder that is there) is
  // refused with the reason, whole, then the usage, status 2, before
  // anything is made.
  TempDir scratch;
  const std::string script = script_checkout(scratch.path + "/checkout");
  const std::string blank = scratch.path + "/a folder";
  fs::create_directories(blank);
  Result bad = run_tool(
      {"/bin/bash", script, "--draft", "-o", blank + "/release/of/it"});
  EXPECT_EQ(bad.status, 2) << all_output(bad);
  EXPECT_EQ(bad.out, "") << "it began";
  EXPECT_EQ(bad.err.rfind("release.sh: -o " + blank +
                              "/release/of/it: the release is made in " +
                              blank +
                              ", beside it, whose path has a blank, where "
                              "rpmbuild cannot build: name a directory in a "
                              "folder whose path has none\n",
                          0),
            0u)
      << bad.err;
  EXPECT_NE(bad.err.find("\nusage: tools/release.sh --contact"),
            std::string::npos)
      << bad.err;
  EXPECT_FALSE(fs::exists(blank + "/release")) << "it made the directory";
}
