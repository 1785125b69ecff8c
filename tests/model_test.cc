// The program against a plain model of its reading rules, on generated
// streams of good and bad records.
#include <gtest/gtest.h>

#include <random>

#include "support.h"

namespace {

bool is_white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

/// How a run ends: at the end of its input with every record whole, cut
/// short after one to four characters of a record, or stopped by a record
/// without its colon.
enum Ending {
  open_end,
  cut_after_1,
  cut_after_2,
  cut_after_3,
  cut_after_4,
  stopped_end,
  endings
};

// The reading rules as a state machine fed one character at a time: two
// characters, a colon, two characters, then white space up to the next
// character that is not white space, which begins the next record.
// `ending`, where given, is set to how the run ends, and `whole` to the
// length of the input's part that only whole records and the white space
// after them make up: up to the record that ends the run, if one does.
std::string model(const std::string &input, Ending *ending = nullptr,
                  size_t *whole = nullptr) {
  enum State { first, second, colon, third, fourth, white, stopped };
  State state = first;
  std::string record;
  std::string out;
  size_t begun = 0;
  auto finish = [&] {
    if (is_digit(record[0]) && is_digit(record[1]) && is_digit(record[2]) &&
        is_digit(record[3]))
      out += frame(record);
    record.clear();
  };
  for (size_t i = 0; i < input.size() && state != stopped; i++) {
    char c = input[i];
    switch (state) {
    case white:
      if (is_white(c))
        break;
      finish();
      state = first;
      begun = i;
      [[fallthrough]];
    case first:
    case second:
    case third:
      record += c;
      state = State(state + 1);
      break;
    case colon:
      state = c == ':' ? third : stopped;
      break;
    case fourth:
      record += c;
      state = white;
      break;
    case stopped:
      break;
    }
  }
  const bool is_open = state == white || input.empty();
  if (ending)
    *ending = is_open            ? open_end
              : state == stopped ? stopped_end
                                 : Ending(input.size() - begun);
  if (whole)
    *whole = is_open ? input.size() : begun;
  if (state == white)
    finish();
  return out + "end\n";
}

// Pieces that streams are made of.
std::string generated(std::mt19937 &rng) {
  auto pick = [&](int n) {
    return static_cast<int>(std::uniform_int_distribution<>(0, n - 1)(rng));
  };
  auto digit = [&] { return static_cast<char>('0' + pick(10)); };
  auto any_byte = [&] { return static_cast<char>(pick(256)); };
  auto white = [&] {
    static const char kinds[] = " \t\n\v\f\r";
    std::string w;
    for (int n = pick(4); n > 0; n--)
      w += kinds[pick(6)];
    return w;
  };

  std::string s;
  for (int pieces = 1 + pick(12); pieces > 0; pieces--) {
    std::string r = {digit(), digit(), ':', digit(), digit()};
    switch (pick(14)) {
    default: // a good record, half the time
      break;
    case 7: // a bad byte in a digit place
      r[std::string("0134")[pick(4)] - '0'] = any_byte();
      break;
    case 8: // a missing or misplaced colon
      r.erase(2, 1);
      r.insert(static_cast<size_t>(pick(5)), pick(2) ? ":" : "");
      break;
    case 9: // the colon replaced by any byte
      r[2] = any_byte();
      break;
    case 10: // random bytes
      r.clear();
      for (int n = pick(8); n > 0; n--)
        r += any_byte();
      break;
    case 11: // CR LF
      r += "\r";
      break;
    case 12: // white space first
      r = white() + r;
      break;
    case 13: // the stream cut short inside this record
      r.resize(static_cast<size_t>(pick(5)));
      s += r;
      return s;
    }
    s += r + (pick(4) ? "\n" : white());
  }
  return s;
}

} // namespace

/// The model's tests; a parameter is the first seed of a run of streams.
class Model : public ::testing::TestWithParam<unsigned> {};

TEST_F(Model, AgreesOnSmallCases) {
  // The model itself, on cases whose outcome is plain.
  EXPECT_EQ(model(""), "end\n");
  EXPECT_EQ(model("12:34"), frame("1234") + "end\n");
  EXPECT_EQ(model("12:34\n \t08:15\r\n"),
            frame("1234") + frame("0815") + "end\n");
  EXPECT_EQ(model("ab:cd\n12:3"), "end\n");
  EXPECT_EQ(model("12:345\n07:30\n"), frame("1234") + "end\n");
  // How each ends, and its part of whole records.
  Ending ending = open_end;
  size_t whole = 0;
  model("12:34\n08", &ending, &whole);
  EXPECT_EQ(ending, cut_after_2);
  EXPECT_EQ(whole, 6u);
  model("12:34 12-34\n", &ending, &whole);
  EXPECT_EQ(ending, stopped_end);
  EXPECT_EQ(whole, 6u);
  model("12:34 ", &ending, &whole);
  EXPECT_EQ(ending, open_end);
  EXPECT_EQ(whole, 6u);
}

/// The streams of this many seeds from the parameter on.
constexpr unsigned seeds = 1500;

/// The runs that end each way but at the end of the input, for each
/// parameter.
constexpr int runs_per_ending = 3;

TEST_P(Model, ProgramMatchesModelOnGeneratedStreams) {
  // Every stream is read, in long runs of the program. A stream that
  // leaves the run open is followed, after a line feed, by the next. One
  // that ends the run another way ends it, if fewer than runs_per_ending
  // runs have ended that way yet; else only its whole records go in, and
  // the next stream follows them. The last stream ends the last run. So
  // every kind of record is met, and every way a run ends, a few times.
  std::string input;
  unsigned first = GetParam();
  int runs = 0;
  int ended[endings] = {};
  auto run = [&](unsigned seed) {
    runs++;
    ASSERT_TRUE(drew_exactly(run_clockface(input), model(input)))
        << "seeds " << first << " to " << seed << ", input \"" << escaped(input)
        << "\"";
    input.clear();
    first = seed + 1;
  };
  for (unsigned seed = GetParam(); seed < GetParam() + seeds; seed++) {
    std::mt19937 rng(seed);
    const std::string stream = generated(rng);
    Ending ending = open_end;
    size_t whole = 0;
    model(stream, &ending, &whole);
    const bool last = seed + 1 == GetParam() + seeds;
    if (ending != open_end && ended[ending] < runs_per_ending) {
      ended[ending]++;
      input += stream;
      run(seed);
    } else if (last) {
      input += stream.substr(0, whole);
      run(seed);
    } else if (whole > 0) {
      input += stream.substr(0, whole) + "\n";
    }
    if (HasFatalFailure())
      return;
  }
  for (int way = cut_after_1; way < endings; way++)
    EXPECT_EQ(ended[way], runs_per_ending) << "ending " << way;
  std::printf("%u streams in %d runs\n", seeds, runs);
}

// Three thousand streams, in two parameters that ctest -j runs side by
// side.
INSTANTIATE_TEST_SUITE_P(Seeds, Model, ::testing::Range(1u, 3001u, seeds));
