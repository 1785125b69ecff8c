// The oracle: an independent description of the frames the program
// should draw.
#ifndef CLOCKFACE_TESTS_ORACLE_H_
#define CLOCKFACE_TESTS_ORACLE_H_

#include <string>
#include <vector>

/// Row `row` (0 to 6) of digit `d`, five characters, built from the
/// seven-segment rule rather than copied from any table.
std::string digit_row(int d, int row);

/// The 212-byte frame for a time written as four digit characters, "1234".
std::string frame(const std::string &digits);

/// The input line for a time written as four characters: "1234" gives
/// "12:34\n".
std::string record(const std::string &digits);

/// Minute `i` of a day as four digit characters: 0 gives "0000", 61 gives
/// "0101"; the times repeat every 1440 minutes.
std::string time_of(long i);

/// The whole output for the given drawn times, ending with "end".
std::string output_of(const std::vector<std::string> &times);

#endif // CLOCKFACE_TESTS_ORACLE_H_
