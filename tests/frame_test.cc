// The clock faces the program draws: their pictures and their layout.
#include <gtest/gtest.h>

#include <sstream>

#include "support.h"

TEST(Frame, WorkedExamples) {
  const std::string twelve_thirty_four = "    +  +---+     +---+  +   +\n"
                                         "    |      |         |  |   |\n"
                                         "    |      |  o      |  |   |\n"
                                         "    +  +---+     +---+  +---+\n"
                                         "    |  |      o      |      |\n"
                                         "    |  |             |      |\n"
                                         "    +  +---+     +---+      +\n"
                                         "\n"
                                         "\n";
  const std::string eight_fifty_nine = "+---+  +---+     +---+  +---+\n"
                                       "|   |  |   |     |      |   |\n"
                                       "|   |  |   |  o  |      |   |\n"
                                       "+   +  +---+     +---+  +---+\n"
                                       "|   |  |   |  o      |      |\n"
                                       "|   |  |   |         |      |\n"
                                       "+---+  +---+     +---+  +---+\n"
                                       "\n"
                                       "\n";
  EXPECT_TRUE(drew_exactly(run_clockface("12:34\n08:59\n"),
                           twelve_thirty_four + eight_fifty_nine + "end\n"));
}

TEST(Frame, EveryDigitInEveryPlaceFollowsTheSegmentRule) {
  // Ten records that between them put each digit in each of the four places.
  std::string input;
  std::vector<std::string> times;
  for (int d = 0; d < 10; d++) {
    std::string t;
    for (int place = 0; place < 4; place++)
      t += static_cast<char>('0' + (d + place) % 10);
    times.push_back(t);
    input += record(t);
  }
  EXPECT_TRUE(drew_exactly(run_clockface(input), output_of(times)));
}

TEST(Frame, RowsAreFullWidthWithTrailingBlanksKept) {
  Result run = run_clockface("12:32\n");
  EXPECT_TRUE(drew_exactly(run, output_of({"1232"})));
  // Line by line: seven rows of 29 characters, two empty lines, "end". The
  // lower-left stroke of the final 2 is followed by four blanks.
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  for (int row = 0; row < 7; row++)
    EXPECT_EQ(lines[row].size(), 29u) << "row " << row;
  EXPECT_EQ(lines[4].substr(24), "|    ");
  EXPECT_EQ(lines[5].substr(24), "|    ");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "end");
}

TEST(Frame, EachFrameStandsAlone) {
  // A frame with every segment lit, then one with the fewest: nothing of
  // the first may show through in the second.
  Result run = run_clockface("88:88\n11:11\n");
  EXPECT_TRUE(drew_exactly(run, output_of({"8888", "1111"})));
  EXPECT_EQ(run.out.substr(212, 212), frame("1111"));
}
