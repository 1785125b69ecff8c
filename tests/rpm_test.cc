// The RPM spec the build makes, for the source archive to carry.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support.h"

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
