// The documents: every example that shows its output, in README.md, the
// static archives' and the installed program's README and the manual
// page, is run, and what it writes is what they show; their links and
// their checksum commands hold.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "support.h"

namespace fs = std::filesystem;

namespace {

// A command as a document gives it after "$ ", and the output it shows.
struct Example {
  std::string where, command, output;
};

std::vector<std::string> lines_of(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The examples in the lines between `open` and `close`: a line that
// begins with "$ " is a command, the lines up to the next one or the end
// of the block its output. `unescape` turns a line as written into text.
std::vector<Example>
examples(const std::string &path,
         const std::function<bool(const std::string &)> &open,
         const std::string &close,
         const std::function<std::string(std::string)> &unescape) {
  std::vector<Example> found;
  const std::vector<std::string> lines = lines_of(path);
  bool inside = false;
  for (size_t n = 0; n < lines.size(); n++) {
    const std::string &line = lines[n];
    if (!inside) {
      inside = open(line);
    } else if (line == close) {
      inside = false;
    } else if (line.rfind("$ ", 0) == 0) {
      found.push_back(
          {fs::path(path).filename().string() + ":" + std::to_string(n + 1),
           unescape(line.substr(2)), ""});
    } else if (!found.empty()) {
      found.back().output += unescape(line) + "\n";
    }
  }
  return found;
}

std::vector<Example> markdown_examples(const std::string &path) {
  return examples(
      path, [](const std::string &line) { return line == "```console"; }, "```",
      [](std::string line) { return line; });
}

std::vector<Example> manual_examples() {
  // roff: \e is a backslash, \& is nothing.
  return examples(
      BINARY_DIR "/man/clockface.1",
      [](const std::string &line) {
        return line.rfind(".Bd -literal", 0) == 0;
      },
      ".Ed",
      [](std::string line) {
        for (size_t at = 0; (at = line.find('\\', at)) != std::string::npos;) {
          if (line.compare(at, 2, "\\e") == 0)
            line.replace(at++, 2, "\\");
          else if (line.compare(at, 2, "\\&") == 0)
            line.erase(at, 2);
          else
            ADD_FAILURE() << "an escape the test does not read: " << line;
        }
        return line;
      });
}

// `text` folded by tools/fold.awk to `width` columns.
std::string folded(const std::string &text, int width = 72) {
  Result run = run_command({"awk", "-v", "width=" + std::to_string(width), "-f",
                            SOURCE_DIR "/tools/fold.awk"},
                           text);
  EXPECT_EQ(run.status, 0) << all_output(run);
  return run.out;
}

// Makes in `dir` the README of the static archive for the architecture
// `arch`, as tools/release.sh makes it from its template and folds it;
// returns its path.
std::string static_readme(const std::string &dir, const Architecture &arch) {
  const std::string &machine = arch.machine;
  const std::string made = dir + "/README-" + machine + ".in.md";
  Result run =
      run_tool({CMAKE_COMMAND, "-DBUILD=" BINARY_DIR,
                "-DTEMPLATE=" SOURCE_DIR "/packaging/static/README.md.in",
                "-DOUT=" + made, "-DARCH=" + machine, "-DSERVES=" + arch.serves,
                "-P", SOURCE_DIR "/cmake/template.cmake"});
  EXPECT_EQ(run.status, 0) << all_output(run);
  const std::string path = dir + "/README-" + machine + ".md";
  std::ofstream(path) << folded(contents(made));
  return path;
}

} // namespace

/// The documents of this tree.
class Docs : public TreeTest {};

TEST_F(Docs, ExamplesWriteWhatTheDocumentsShow) {
  if (launched())
    GTEST_SKIP() << "the examples run the program by its name, without the "
                    "launcher";
  // The program under test as "clockface" first in PATH, run from the top
  // of the source tree, where the examples' files are.
  TempDir bin;
  fs::create_symlink(fs::absolute(clockface_path()), bin.path + "/clockface");
  const std::string path = bin.path + ":" + std::getenv("PATH");
  // The README of the source, the one each static program's archive has,
  // made as the release makes it, and the one the build installs.
  TempDir scratch;
  const std::vector<Example> readme =
      markdown_examples(SOURCE_DIR "/README.md");
  const std::vector<Example> archive =
      markdown_examples(static_readme(scratch.path, architectures().front()));
  const std::vector<Example> installed =
      markdown_examples(BINARY_DIR "/docs/README.md");
  const std::vector<Example> manual = manual_examples();
  EXPECT_FALSE(readme.empty()) << "README.md shows no example";
  EXPECT_FALSE(archive.empty()) << "the archives' README shows no example";
  EXPECT_FALSE(installed.empty()) << "the installed README shows no example";
  EXPECT_FALSE(manual.empty()) << "the manual page shows no example";
  std::vector<Example> all = readme;
  all.insert(all.end(), archive.begin(), archive.end());
  all.insert(all.end(), installed.begin(), installed.end());
  all.insert(all.end(), manual.begin(), manual.end());
  for (const Example &e : all) {
    Result run = run_command({"sh", "-c", e.command}, "", 60, [&path] {
      setenv("PATH", path.c_str(), 1);
      if (chdir(SOURCE_DIR) != 0)
        _exit(126);
    });
    EXPECT_EQ(run.out, e.output)
        << e.where << ": $ " << e.command << "\n  shows \"" << escaped(e.output)
        << "\"\n  wrote \"" << escaped(run.out) << "\"";
    EXPECT_EQ(run.err, "") << e.where << ": $ " << e.command;
  }
}

TEST_F(Docs, ManualPageNamesTheProgramItsVersionDateAndDescription) {
  // The build puts in the version, as Linux manual pages name it in
  // their footer, in place of the formatter's default; the date of the
  // changelog's entry for it, as mdoc writes a date; and the one-line
  // description of project(), which the packages take, begun in lower
  // case as a name line is.
  const std::string page = contents(BINARY_DIR "/man/clockface.1");
  std::string date;
  for (const Release &release : changelog_releases())
    if (release.version == PROJECT_VERSION) {
      static const char *const months[] = {"January", "February", "March",
                                           "April",   "May",      "June",
                                           "July",    "August",   "September",
                                           "October", "November", "December"};
      const std::time_t epoch = release.epoch;
      std::tm day{};
      gmtime_r(&epoch, &day);
      date = std::string(months[day.tm_mon]) + " " +
             std::to_string(day.tm_mday) + ", " +
             std::to_string(day.tm_year + 1900);
    }
  ASSERT_FALSE(date.empty())
      << "CHANGELOG.md has no entry for " PROJECT_VERSION;
  EXPECT_EQ(page.rfind(".Dd " + date + "\n", 0), 0u)
      << "the manual page's .Dd is not \"" << date << "\"";
  EXPECT_NE(page.find("\n.Os clockface " PROJECT_VERSION "\n"),
            std::string::npos)
      << "the manual page's .Os is not \"clockface " PROJECT_VERSION "\"";
  std::string description = PROJECT_DESCRIPTION;
  description[0] = static_cast<char>(std::tolower(description[0]));
  EXPECT_NE(page.find("\n.Nd " + description + "\n"), std::string::npos)
      << "the manual page's .Nd is not \"" << description << "\"";
}

namespace {

const char *const documents[] = {"README.md",
                                 "INSTALL.md",
                                 "CONTRIBUTING.md",
                                 "RELEASING.md",
                                 "CHANGELOG.md",
                                 "packaging/README.about.md",
                                 "packaging/static/README.md.in",
                                 "packaging/README.installed.md.in"};

// The lines of the Markdown `text`, outside fenced code blocks, that open
// a code span and do not close it: a paste of such a line is cut short.
std::vector<std::string> broken_spans(const std::string &text) {
  std::vector<std::string> broken;
  std::istringstream lines(text);
  bool fence = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line.compare(line.find_first_not_of(' '), 3, "```") == 0) {
      fence = !fence;
      continue;
    }
    if (fence)
      continue;
    size_t open = 0;
    for (size_t at = 0; (at = line.find('`', at)) != std::string::npos;) {
      const size_t run = line.find_first_not_of('`', at) == std::string::npos
                             ? line.size() - at
                             : line.find_first_not_of('`', at) - at;
      open = open == 0 ? run : run == open ? 0 : open;
      at += run;
    }
    if (open)
      broken.push_back(line);
  }
  return broken;
}

} // namespace

TEST_F(Docs, NoCodeSpanIsBrokenAcrossLines) {
  for (const char *document : documents) {
    SCOPED_TRACE(document);
    EXPECT_EQ(broken_spans(contents(SOURCE_DIR "/" + std::string(document))),
              std::vector<std::string>{});
  }
  // The installed README, and each static archive's, made and folded as
  // the release makes it, with the text of its architecture.
  EXPECT_EQ(broken_spans(contents(BINARY_DIR "/docs/README.md")),
            std::vector<std::string>{});
  TempDir scratch;
  for (const Architecture &arch : architectures()) {
    SCOPED_TRACE(arch.machine);
    const std::string made = contents(static_readme(scratch.path, arch));
    EXPECT_EQ(made.find('@'), std::string::npos) << made;
    EXPECT_EQ(broken_spans(made), std::vector<std::string>{}) << made;
    EXPECT_NE(made.find("\n`export PATH=\"$HOME/.local/bin:$PATH\"` to"),
              std::string::npos)
        << made;
  }
}

TEST_F(Docs, FoldBreaksAtBlanksOutsideCodeSpans) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"one two three four\nfive six\n", "one two three\nfour five six\n"},
      {"add `export PATH=x` to it\n", "add\n`export PATH=x`\nto it\n"},
      {"a `` ` `` b c d e f g\n", "a `` ` `` b c\nd e f g\n"},
      {"- a list item that\n", "- a list item\n  that\n"},
      {"# A heading that stays whole\n", "# A heading that stays whole\n"},
      {"```\na code block that stays\n```\n",
       "```\na code block that stays\n```\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(folded(c.in, 13), c.out) << c.in;
}

TEST_F(Docs, InstallNamesTheStaticProgramOfEveryArchitecture) {
  // Its list of the static archives is the table's.
  const std::string install = unfolded(contents(SOURCE_DIR "/INSTALL.md"));
  const size_t list = install.find("for each ARCH as `uname -m` prints it:");
  ASSERT_NE(list, std::string::npos);
  const std::string names =
      install.substr(list, install.find('.', list) - list);
  for (const Architecture &arch : architectures())
    EXPECT_NE(names.find("`" + arch.machine + "`"), std::string::npos)
        << arch.machine << " is not in INSTALL.md's list: " << names;
}

TEST_F(Docs, ReadmeAndInstallSendUsersToTheTrackedSigningKey) {
  // The key's fingerprint from a second place than the page that serves
  // the key: packaging/signing-key, which both send users to, and whose
  // fingerprint, once it names one, both show.
  std::string named;
  std::istringstream lines(contents(SOURCE_DIR "/packaging/signing-key"));
  for (std::string line; std::getline(lines, line);)
    if (line.size() == 40 &&
        line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
      named = line;
  for (const char *document : {"README.md", "INSTALL.md"}) {
    const std::string text =
        unfolded(contents(std::string(SOURCE_DIR "/") + document));
    EXPECT_NE(text.find("`packaging/signing-key`"), std::string::npos)
        << document;
    if (named.empty())
      EXPECT_NE(text.find("It names none yet."), std::string::npos)
          << document << " does not say that no key is named yet";
    else
      EXPECT_NE(text.find(named), std::string::npos)
          << document << " does not show " << named;
  }
}

TEST_F(Docs, InstallSaysWhichStaticProgramsLackTheSecurityFixes) {
  // The sentence on the C library's security fixes names the table's
  // architectures without them, and no other.
  const std::string install = unfolded(contents(SOURCE_DIR "/INSTALL.md"));
  const size_t at = install.find("It covers neither");
  ASSERT_NE(at, std::string::npos);
  const std::string sentence = install.substr(at, install.find(';', at) - at);
  for (const Architecture &arch : architectures())
    EXPECT_EQ(sentence.find("`" + arch.machine + "`") != std::string::npos,
              arch.libc == "port")
        << arch.machine << " (" << arch.libc << "): " << sentence;
}

TEST_F(Docs, ReadmeOpensWithWhatEveryInstalledReadmeSays) {
  // The introduction and its example stand in packaging/README.about.md,
  // which the installed READMEs are made with; README.md opens with it.
  const std::string about = contents(SOURCE_DIR "/packaging/README.about.md");
  ASSERT_FALSE(about.empty());
  EXPECT_EQ(
      contents(SOURCE_DIR "/README.md").rfind("# clockface\n\n" + about, 0), 0u)
      << "README.md does not open with packaging/README.about.md";
}

TEST_F(Docs, GetItListsEachPackagesArchitecturesAsTheTableHasThem) {
  // Each line of README.md's "Get it" that lists architectures ("for
  // amd64, arm64 and armhf") lists those of one kind of package, by the
  // names of the table's first or third column, in the table's order;
  // and each kind's list is there.
  std::map<std::string, std::vector<std::string>> by_machine, by_debian;
  for (const Architecture &arch : architectures()) {
    std::istringstream packages(arch.packages);
    for (std::string kind; packages >> kind;) {
      by_machine[kind].push_back(arch.machine);
      by_debian[kind].push_back(arch.debian);
    }
  }
  std::set<std::string> lists_of_kinds;
  std::map<std::string, std::set<std::string>> lists_of;
  for (const auto &kinds : {by_machine, by_debian})
    for (const auto &[kind, names] : kinds) {
      std::string list;
      for (size_t n = 0; n < names.size(); n++)
        list += (n == 0                  ? ""
                 : n + 1 == names.size() ? " and "
                                         : ", ") +
                names[n];
      lists_of_kinds.insert(list);
      if (names.size() > 1)
        lists_of[kind].insert(list);
    }
  const std::string readme = contents(SOURCE_DIR "/README.md");
  const size_t start = readme.find("\n## Get it\n");
  ASSERT_NE(start, std::string::npos);
  const std::string get_it =
      unfolded(readme.substr(start, readme.find("\n## ", start + 1) - start));
  int listed = 0;
  for (size_t at = 0; (at = get_it.find(", for ", at)) != std::string::npos;
       at++) {
    const size_t from = at + 6;
    const size_t end = get_it.find_first_of(".(\n", from);
    std::string list = get_it.substr(from, end - from);
    list.erase(list.find_last_not_of(' ') + 1);
    listed++;
    EXPECT_EQ(lists_of_kinds.count(list), 1u)
        << "README.md's \"for " << list
        << "\" is no kind's list in tools/architectures";
    for (auto &[kind, lists] : lists_of)
      if (lists.count(list))
        lists.clear();
  }
  EXPECT_GT(listed, 0) << "README.md's Get it lists no architectures";
  // And each kind of package made for more than one architecture has its
  // list there.
  for (const auto &[kind, lists] : lists_of)
    EXPECT_TRUE(lists.empty()) << "README.md's Get it does not list " << kind
                               << "'s architectures, " << *lists.begin();
}

TEST_F(Docs, EveryChecksumCommandChecksTheFilesAtHand) {
  // A user who downloaded one file of a release has it alone: a plain
  // sha256sum -c fails on all the others.
  for (const char *document : documents) {
    const std::string text = contents(SOURCE_DIR "/" + std::string(document));
    for (size_t at = 0;
         (at = text.find("sha256sum -c", at)) != std::string::npos; at++)
      EXPECT_EQ(text.compare(at, 29, "sha256sum -c --ignore-missing"), 0)
          << document << ": " << text.substr(at, 40);
  }
}

TEST_F(Docs, RelativeLinksReachTheirFiles) {
  for (const char *document : documents)
    EXPECT_EQ(broken_links(SOURCE_DIR "/" + std::string(document)), Files{})
        << document;
}

TEST_F(Docs, SayTheOldestCLibraryEachKindNeeds) {
  // INSTALL.md gives, for each kind of packaging/kinds whose programs
  // need a C library of a given version, that version, as the table has
  // it; the release check holds each package to it.
  const std::string install = unfolded(contents(SOURCE_DIR "/INSTALL.md"));
  int named = 0;
  for (const Kind &kind : kinds()) {
    if (kind.libc.empty())
      continue;
    named++;
    EXPECT_NE(install.find("the C library " + kind.libc + " or later"),
              std::string::npos)
        << kind.name << " needs " << kind.libc
        << ": INSTALL.md does not say so";
  }
  EXPECT_GT(named, 0) << "packaging/kinds names no C library";
}

TEST_F(Docs, NameWhatToolsNeedsListsForGoogleTest) {
  const std::string hint =
      "apt-get install " +
      needed_packages("build", "/usr/include/gtest/gtest.h");
  for (const char *document : {"README.md", "CONTRIBUTING.md"})
    EXPECT_NE(
        unfolded(contents(SOURCE_DIR "/" + std::string(document))).find(hint),
        std::string::npos)
        << document << " does not say " << hint;
}

namespace {

// The code spans of `text`, in its order.
std::vector<std::string> code_spans(const std::string &text) {
  std::vector<std::string> spans;
  for (size_t at = text.find('`'); at != std::string::npos;) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos)
      break;
    spans.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  return spans;
}

} // namespace

TEST_F(Docs, EachListOfArchitecturesIsTheTablesNoMoreNoLess) {
  // A list in a document of the architectures that have something (a
  // static program, a package, static-pie, the C library's security fixes)
  // names exactly those of tools/architectures: one too many fails as one
  // missing does, naming the document's line to edit.
  std::set<std::string> machines, pie, port, cross;
  for (const Architecture &arch : architectures()) {
    machines.insert(arch.machine);
    if (arch.pie == "pie")
      pie.insert(arch.machine);
    if (arch.libc == "port")
      port.insert(arch.machine);
    if (arch.libc == "cross")
      cross.insert(arch.machine);
  }
  // The name in a code span: itself; "" for a span that names none.
  auto as_is = [](const std::string &span) {
    return span == "uname -m" ? std::string() : span;
  };
  struct List {
    const char *document, *section, *from, *to, *what;
    std::function<std::string(const std::string &)> name;
    const std::set<std::string> &want;
  };
  const List lists[] = {
      {"INSTALL.md", "### Any other Linux", "for each ARCH as `uname -m`", ".",
       "the static programs", as_is, machines},
      {"INSTALL.md", "### Any other Linux", "static-pie on", ", whose",
       "the static-pie programs", as_is, pie},
      {"INSTALL.md", "### Any other Linux", "It covers neither", ";",
       "the ports without the security fixes", as_is, port},
      {"INSTALL.md", "### Any other Linux", "made since; and", ",",
       "the cross-compiled C libraries", as_is, cross},
      {"RELEASING.md", "", "cross-compiling one that", "takes",
       "the cross-compiled C libraries", as_is, cross},
  };
  for (const List &list : lists) {
    const Unfolded doc =
        unfolded_by_line(contents(SOURCE_DIR "/" + std::string(list.document)));
    const size_t section = doc.text.find(list.section);
    ASSERT_NE(section, std::string::npos)
        << list.document << " has no \"" << list.section << "\"";
    const size_t from = doc.text.find(list.from, section);
    ASSERT_NE(from, std::string::npos)
        << list.document << " has no \"" << list.from << "\"";
    const size_t to = doc.text.find(list.to, from + strlen(list.from));
    std::set<std::string> named;
    for (const std::string &span : code_spans(doc.text.substr(
             from + strlen(list.from), to - from - strlen(list.from))))
      if (!list.name(span).empty())
        named.insert(list.name(span));
    const std::string where =
        std::string(list.document) + ":" + std::to_string(doc.line[from]);
    for (const std::string &name : list.want)
      EXPECT_EQ(named.count(name), 1u)
          << where << ": " << list.what << " leave out " << name
          << ", which tools/architectures has";
    for (const std::string &name : named)
      EXPECT_EQ(list.want.count(name), 1u)
          << where << ": " << list.what << " name " << name
          << ", which tools/architectures does not give them";
  }
}

namespace {

// The lines that the shell command `command` prints, with the helpers of
// tools/lib.sh.
std::vector<std::string> lib_lines(const std::string &command) {
  Result listed = run_command({"bash", "-c",
                               "script=docs; . \"$0/tools/lib.sh\"; " + command,
                               SOURCE_DIR},
                              "");
  EXPECT_EQ(listed.status, 0) << command << "\n" << all_output(listed);
  std::vector<std::string> lines;
  std::istringstream printed(listed.out);
  for (std::string line; std::getline(printed, line);)
    lines.push_back(line);
  return lines;
}

// The names of the files that tools/lib.sh's release_files prints for
// VERSION with the words `kinds` after it.
std::vector<std::string> release_files(const std::string &kinds) {
  return lib_lines("release_files VERSION " + kinds);
}

} // namespace

TEST_F(Docs, EachReleaseFileTheDocumentsNameIsOneAReleaseHolds) {
  // A file name such as clockface_VERSION_amd64.deb, or a pattern of them
  // with ARCH, is one that the release makes, as tools/lib.sh names them
  // from the tables: a kind or an architecture dropped leaves no document
  // naming its files. And INSTALL.md names each package a release holds.
  const std::vector<std::string> files = release_files("");
  // Whether `name` is a release's file, with ARCH (or *) standing for
  // what tells one file of a kind from another.
  auto holds = [&files](std::string name) {
    const std::pair<const char *, const char *> words[] = {
        {"@PROJECT_VERSION@", "VERSION"}, {"@ARCH@", "ARCH"}, {"*", "ARCH"}};
    for (const auto &[word, meaning] : words)
      for (size_t at; (at = name.find(word)) != std::string::npos;)
        name.replace(at, strlen(word), meaning);
    const size_t arch = name.find("ARCH");
    for (const std::string &file : files) {
      if (arch == std::string::npos) {
        if (file == name)
          return true;
        continue;
      }
      const std::string before = name.substr(0, arch),
                        after = name.substr(arch + 4);
      if (file.size() > before.size() + after.size() &&
          file.compare(0, before.size(), before) == 0 &&
          file.compare(file.size() - after.size(), after.size(), after) == 0)
        return true;
    }
    return false;
  };
  const std::string part =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
      "0123456789@.*_-";
  std::set<std::string> in_install;
  for (const char *document :
       {"README.md", "INSTALL.md", "CONTRIBUTING.md", "RELEASING.md",
        "packaging/README.about.md", "packaging/static/README.md.in",
        "packaging/README.installed.md.in"}) {
    std::istringstream lines(contents(SOURCE_DIR "/" + std::string(document)));
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
      n++;
      // Each word of a file's name that begins with the program's, as
      // clockface- or clockface_, and has a dot after it; a signature's
      // is that of the file it signs.
      for (size_t at = 0;
           (at = line.find("clockface", at)) != std::string::npos; at++) {
        if ((at > 0 && part.find(line[at - 1]) != std::string::npos) ||
            (line.compare(at, 10, "clockface-") != 0 &&
             line.compare(at, 10, "clockface_") != 0))
          continue;
        std::string name =
            line.substr(at, line.find_first_not_of(part, at) - at);
        while (!name.empty() && name.back() == '.')
          name.pop_back();
        const std::string suffix = signature_suffix();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) ==
                0)
          name.resize(name.size() - suffix.size());
        if (name.find('.') == std::string::npos)
          continue;
        if (std::string(document) == "INSTALL.md")
          in_install.insert(name);
        EXPECT_TRUE(holds(name)) << document << ":" << n << ": " << name
                                 << " is no file that a release holds";
      }
    }
  }
  std::string packaged;
  for (const Kind &kind : kinds())
    if (kind.per == "package")
      packaged += " " + kind.name;
  int packages = 0;
  for (const std::string &file : release_files(packaged))
    if (file.rfind("clockface", 0) == 0) {
      packages++;
      EXPECT_EQ(in_install.count(file), 1u)
          << "INSTALL.md names no " << file
          << ", which a release holds: name it beside its kind's others";
    }
  EXPECT_GT(packages, 0) << "packaging/kinds makes no package";
}

TEST_F(Docs, SayWhatAStaticArchiveHolds) {
  // INSTALL.md names each file that a static archive holds, as its kind's
  // check holds the archive to them, and no other; the names of machines
  // there are the static-pie list's, which the test of the lists reads.
  const std::vector<std::string> listed =
      lib_lines("in_kind \"$(kind_per machine)\" eval 'printf \"%s\\n\" "
                "\"${holds[@]}\"'");
  const std::set<std::string> holds(listed.begin(), listed.end());
  ASSERT_FALSE(holds.empty()) << "the static kind names nothing it holds";
  std::set<std::string> machines;
  for (const Architecture &arch : architectures())
    machines.insert(arch.machine);
  const std::string install = unfolded(contents(SOURCE_DIR "/INSTALL.md"));
  const size_t from = install.find("Each holds the program, ");
  ASSERT_NE(from, std::string::npos) << "INSTALL.md has no \"Each holds\"";
  std::set<std::string> named;
  for (const std::string &span :
       code_spans(install.substr(from, install.find("```", from) - from)))
    if (machines.count(span) == 0)
      named.insert(span);
  EXPECT_EQ(named, holds) << "INSTALL.md's \"Each holds\" names other files "
                             "than a static archive holds";
}

TEST_F(Docs, SayTheCMakeTheBuildNeeds) {
  // The oldest CMake that configures the build, as cmake_minimum_required
  // has it, is the one INSTALL.md and the presets name; the RPM's spec
  // takes it from the build.
  const std::string floor = CMAKE_FLOOR;
  const size_t dot = floor.find('.');
  ASSERT_NE(dot, std::string::npos) << floor;
  EXPECT_NE(unfolded(contents(SOURCE_DIR "/INSTALL.md"))
                .find("CMake " + floor + " or later"),
            std::string::npos)
      << "INSTALL.md does not say CMake " << floor << " or later";
  const std::string presets = contents(SOURCE_DIR "/CMakePresets.json");
  EXPECT_NE(
      presets.find(
          "\"cmakeMinimumRequired\": {\"major\": " + floor.substr(0, dot) +
          ", \"minor\": " +
          floor.substr(dot + 1, floor.find('.', dot + 1) - dot - 1) + ","),
      std::string::npos)
      << "CMakePresets.json does not ask for CMake " << floor;
}

TEST_F(Docs, NameTheLicenseOfEachLibraryAStaticProgramHolds) {
  // INSTALL.md and RELEASING.md name, by SPDX, the license of each library
  // of packaging/static/libraries, whose parts a static program holds.
  for (const char *document : {"INSTALL.md", "RELEASING.md"}) {
    const std::string text =
        unfolded(contents(SOURCE_DIR "/" + std::string(document)));
    for (const std::string &license : static_library_licenses()) {
      const std::string id = license.substr(0, license.find(" WITH "));
      EXPECT_NE(text.find("(" + id), std::string::npos)
          << document << " does not name " << id;
    }
  }
}

TEST_F(Docs, ManualPageExampleRendersAsTheProgramWrites) {
  // The face of the manual page's first example, as groff and mandoc lay
  // it out for a terminal, is what the program writes, its two empty lines
  // and all, but for trailing blanks, which a formatter drops. (man-db
  // squeezes empty lines of its own when its output is no terminal.)
  Result drawn = run_clockface("12:34\n");
  auto lines_of = [](const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.erase(line.find_last_not_of(' ') + 1));
    return lines;
  };
  const std::vector<std::string> want = lines_of(drawn.out);
  int rendered = 0;
  for (const char *formatter : {"nroff -mandoc", "mandoc -T ascii"}) {
    const std::string command = formatter;
    if (run_command(
            {"sh", "-c", "command -v " + command.substr(0, command.find(' '))},
            "")
            .status != 0)
      continue;
    Result run =
        run_command({"sh", "-c", command + " \"$0\" 2>/dev/null | col -bx",
                     BINARY_DIR "/man/clockface.1"},
                    "");
    ASSERT_EQ(run.status, 0) << command << ": " << all_output(run);
    const std::vector<std::string> page = lines_of(run.out);
    auto at = std::find_if(page.begin(), page.end(), [](const std::string &l) {
      return l.find("$ echo 12:34 | clockface") != std::string::npos;
    });
    ASSERT_NE(at, page.end()) << command << ": no example\n" << run.out;
    const size_t indent = at->find('$');
    std::vector<std::string> shown;
    for (++at; at != page.end(); ++at) {
      shown.push_back(at->size() > indent ? at->substr(indent) : "");
      if (shown.back() == "end")
        break;
    }
    EXPECT_EQ(shown, want) << command;
    rendered++;
  }
  if (rendered == 0)
    GTEST_SKIP() << "neither nroff (groff) nor mandoc is installed";
}

TEST_F(Docs, ContributingNamesEachStepOfCiAndCiRunsEveryLabel) {
  // The steps .ci/run names as it runs them: each step's name, up to
  // its colon, and each begun side by side.
  std::set<std::string> steps, listed;
  std::istringstream ci(contents(SOURCE_DIR "/.ci/run"));
  for (std::string line; std::getline(ci, line);) {
    if (line.rfind("step \"", 0) == 0)
      steps.insert(line.substr(6, line.find_first_of(":\"", 6) - 6));
    else if (line.rfind("begin \"", 0) == 0)
      steps.insert(line.substr(7, line.find('"', 7) - 7));
    else if (line.rfind("begin ", 0) == 0)
      steps.insert(line.substr(6, line.find(' ', 6) - 6));
  }
  ASSERT_GT(steps.size(), 10u);
  // CONTRIBUTING.md's table of them, a row each, its name in backticks.
  std::istringstream doc(contents(SOURCE_DIR "/CONTRIBUTING.md"));
  for (std::string line; std::getline(doc, line);)
    if (line.rfind("| `", 0) == 0)
      listed.insert(line.substr(3, line.find('`', 3) - 3));
  EXPECT_EQ(listed, steps) << "CONTRIBUTING.md's table of CI's steps";

  // Every label a test of the suite carries is one that CI runs.
  std::set<std::string> labels, run;
  const std::string cmake = contents(SOURCE_DIR "/tests/CMakeLists.txt");
  for (size_t at = 0; (at = cmake.find(" LABELS ", at)) != std::string::npos;
       at++) {
    const size_t from = at + 8;
    labels.insert(cmake.substr(
        from,
        cmake.find_first_not_of("abcdefghijklmnopqrstuvwxyz", from) - from));
  }
  ASSERT_FALSE(labels.empty());
  const std::string all = contents(SOURCE_DIR "/.ci/run");
  for (size_t at = 0; (at = all.find("ctest ", at)) != std::string::npos;
       at++) {
    const size_t end = all.find('\n', at);
    const size_t l = all.find(" -L '", at);
    if (l == std::string::npos || l > end)
      continue;
    std::istringstream words(
        all.substr(l + 5, all.find('\'', l + 5) - (l + 5)));
    for (std::string word; std::getline(words, word, '|');)
      run.insert(word);
  }
  for (const std::string &label : labels)
    EXPECT_TRUE(run.count(label))
        << ".ci/run runs no test of the label " << label;
}
