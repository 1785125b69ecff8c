// The program in a live pipeline: its input held open while it runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support.h"

namespace {

void send(int fd, const std::string &bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

// Closes the streams of `child`, reads its standard error to its end, and
// checks that it was empty.
void expect_quiet_close(Child &child) {
  close(child.in);
  close(child.out);
  EXPECT_EQ(read_for(child.err, 60000), "");
  close(child.err);
}

} // namespace

TEST(Live, RecordWithoutItsColonEndsTheRunWhileInputIsOpen) {
  Child child = spawn(clockface_command());
  send(child.in, "12:34\n12-34\n");
  // Standard output reaches its end only when the program exits, which it
  // must do while its input is still open.
  EXPECT_EQ(read_for(child.out, 60000), output_of({"1234"}));
  EXPECT_EQ(wait_for(child.pid, 60), 1);
  expect_quiet_close(child);
}

TEST(Live, UnderStdbufEachFrameLeavesAsSoonAsTheNextRecordBegins) {
  // stdbuf preloads a library into the command it starts, which would be
  // the launcher; a static program reads stdbuf's settings itself, and they
  // pass through a launcher to it.
  if (launched() && !statically_linked())
    GTEST_SKIP() << "stdbuf would set up the launcher's output";
  // Through a pipe the C library would hold frames back until it had 4 KiB
  // of them; stdbuf -oL makes every line leave as it is written.
  std::vector<std::string> argv = {"stdbuf", "-oL"};
  for (const std::string &word : clockface_command())
    argv.push_back(word);
  Child child = spawn(argv);
  send(child.in, "12:34\n0");
  EXPECT_EQ(read_for(child.out, 60000, 212), frame("1234"));
  send(child.in, "8:15\n2");
  EXPECT_EQ(read_for(child.out, 60000, 212), frame("0815"));
  close(child.in);
  child.in = -1;
  EXPECT_EQ(read_for(child.out, 60000), "end\n");
  EXPECT_EQ(wait_for(child.pid, 60), 1);
  expect_quiet_close(child);
}
