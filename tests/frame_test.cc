// The clock faces the program draws: their pictures and their layout.
#include <gtest/gtest.h>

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
  Result run = run_clockface("12:34\n08:59\n");
  EXPECT_EQ(run.out, twelve_thirty_four + eight_fifty_nine + "end\n");
  EXPECT_EQ(run.status, 1);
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
    input += t.substr(0, 2) + ":" + t.substr(2) + "\n";
  }
  Result run = run_clockface(input);
  EXPECT_EQ(run.out, output_of(times));
  EXPECT_EQ(run.status, 1);
}

TEST(Frame, RowsAreFullWidthWithTrailingBlanksKept) {
  Result run = run_clockface("12:32\n");
  ASSERT_EQ(run.out.size(), 212u + 4u);
  for (int row = 0; row < 7; row++) {
    std::string line = run.out.substr(row * 30, 30);
    EXPECT_EQ(line.size(), 30u);
    EXPECT_EQ(line.back(), '\n') << "row " << row;
  }
  // The lower-left stroke of the final 2 is followed by four blanks.
  EXPECT_EQ(run.out.substr(4 * 30 + 24, 6), "|    \n");
  EXPECT_EQ(run.out.substr(5 * 30 + 24, 6), "|    \n");
  EXPECT_EQ(run.out.substr(210), "\n\nend\n");
}

TEST(Frame, EachFrameStandsAlone) {
  // A frame with every segment lit, then one with the fewest: nothing of
  // the first may show through in the second.
  Result run = run_clockface("88:88\n11:11\n");
  EXPECT_EQ(run.out, output_of({"8888", "1111"}));
  EXPECT_EQ(run.out.substr(212, 212),
            run_clockface("11:11\n").out.substr(0, 212));
}
