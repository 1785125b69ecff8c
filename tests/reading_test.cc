// How standard input is read: which records are drawn, which are dropped,
// and where the run ends.
#include <gtest/gtest.h>

#include <cstring>

#include "support.h"

/// A case of the reading table: what it shows, its input, and the times
/// drawn. Outside the anonymous namespace, as the test's parameter type,
/// which the test's class derives from.
struct ReadingCase {
  const char *what;
  std::string input;
  std::vector<std::string> drawn;
};

/// What a parameter prints as, in place of its bytes: what it shows.
void PrintTo(const ReadingCase &c, std::ostream *out) {
  *out << c.what;
}

namespace {

const ReadingCase cases[] = {
    {"empty input", "", {}},
    {"one record", "12:34\n", {"1234"}},
    {"no final line feed", "12:34", {"1234"}},
    {"blank lines and blanks between records",
     "07:30\n\n\n   08:15\n",
     {"0730", "0815"}},
    {"every kind of white space between records",
     "07:30 \t\n\v\f\r08:15",
     {"0730", "0815"}},
    {"records with nothing between them", "12:3408:15", {"1234", "0815"}},
    {"CR LF line ends", "12:34\r\n08:15\r\n", {"1234", "0815"}},
    {"line feed before the first record", "\n07:30\n", {}},
    {"blank before the first record", " 07:30\n", {}},
    {"short record", "7:30\n", {}},
    {"letters dropped, reading goes on", "ab:cd\n12:34\n", {"1234"}},
    {"zero byte dropped, reading goes on",
     std::string("1\0:34\n12:34\n", 12),
     {"1234"}},
    {"high byte dropped, reading goes on", "12:3\xb4\n12:34\n", {"1234"}},
    {"extra digit", "12:345\n07:30\n", {"1234"}},
    {"seconds after the minutes, as date +%T writes",
     "12:34:56\n08:15\n",
     {"1234"}},
    {"a word after the record", "07:30 am\n08:15\n", {"0730"}},
    {"UTF-8 byte-order mark before the first record",
     "\xef\xbb\xbf"
     "12:34\n",
     {}},
    {"dash instead of the colon", "12-34\n", {}},
    {"no colon at all", "1234\n", {}},
    {"the run stops at the first record without its colon",
     "12:34\n1-23\n08:15\n",
     {"1234"}},
    {"out-of-range pairs drawn as written", "99:99\n24:60\n", {"9999", "2460"}},
    {"input ends after one character", "12:34\n0", {"1234"}},
    {"input ends after two characters", "12:34\n08", {"1234"}},
    {"input ends after the colon", "12:34\n08:", {"1234"}},
    {"input ends after three digits", "12:34\n08:1", {"1234"}},
    {"input is one record cut short", "12:3", {}},
};

} // namespace

/// The cases above, one a test, each named by what it shows.
class Reading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(Reading, DrawsTheRecordsItShould) {
  const ReadingCase &c = GetParam();
  EXPECT_TRUE(drew_exactly(run_clockface(c.input), output_of(c.drawn)))
      << c.what << ": input \"" << escaped(c.input) << "\"";
}

INSTANTIATE_TEST_SUITE_P(Records, Reading, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ReadingCase> &info) {
                           return test_name(info.param.what);
                         });

TEST(Reading, OnlyDigitsAreDrawnWhateverTheByte) {
  // Every byte in every digit place, each record followed by 12:34 so that
  // a dropped record shows as a lone 12:34. White space cannot begin a
  // record here, as the record before it swallows it.
  std::string input;
  std::vector<std::string> drawn;
  for (int byte = 0; byte < 256; byte++) {
    for (int place = 0; place < 4; place++) {
      if (place == 0 && std::strchr(" \t\n\v\f\r", byte) && byte != 0)
        continue;
      std::string digits = "1234";
      digits[place] = static_cast<char>(byte);
      input += record(digits) + "12:34\n";
      if (byte >= '0' && byte <= '9')
        drawn.push_back(digits);
      drawn.push_back("1234");
    }
  }
  EXPECT_TRUE(drew_exactly(run_clockface(input), output_of(drawn)));
}

TEST(Reading, ArgumentsAreIgnored) {
  std::vector<std::string> argv = clockface_command();
  argv.insert(argv.end(), {"--help", "-", "x"});
  EXPECT_TRUE(drew_exactly(run_command(argv, "12:34\n"), output_of({"1234"})));
}
