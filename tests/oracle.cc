// The oracle: what the program should draw, built from the seven-segment
// rule and the layout of a frame, independently of the renderer's tables.
#include "oracle.h"

#include <cstdio>

// The lit segments of each digit, by name.
static bool lit(int d, const char *segment) {
  static const char *const segments[10] = {
      "top upper-left upper-right lower-left lower-right bottom",
      "upper-right lower-right",
      "top upper-right middle lower-left bottom",
      "top upper-right middle lower-right bottom",
      "upper-left upper-right middle lower-right",
      "top upper-left middle lower-right bottom",
      "top upper-left middle lower-left lower-right bottom",
      "top upper-right lower-right",
      "top upper-left upper-right middle lower-left lower-right bottom",
      "top upper-left upper-right middle lower-right bottom",
  };
  // The blanks added at both ends let the first and last names match like the inner ones, since
  // the search is for a whole name between blanks.
  std::string names = std::string(" ") + segments[d] + " ";
  return names.find(std::string(" ") + segment + " ") != std::string::npos;
}

std::string digit_row(int d, int row) {
  std::string cells(5, ' ');
  if (row == 0 || row == 3 || row == 6) {
    const char *bar = row == 0 ? "top" : row == 3 ? "middle" : "bottom";
    const bool bar_lit = lit(d, bar);
    // A corner is drawn when its bar or a vertical segment touching it is lit. Row 0 of a 4 has no
    // top bar but both upper verticals, so it is "+   +".
    bool left = bar_lit, right = bar_lit;
    // Row 3 passes this test and the next, so its corners join the segments above and below.
    if (row <= 3) {
      left = left || lit(d, "upper-left");
      right = right || lit(d, "upper-right");
    }
    if (row >= 3) {
      left = left || lit(d, "lower-left");
      right = right || lit(d, "lower-right");
    }
    if (bar_lit)
      cells.replace(1, 3, "---");
    if (left)
      cells[0] = '+';
    if (right)
      cells[4] = '+';
  } else {
    bool upper = row < 3;
    if (lit(d, upper ? "upper-left" : "lower-left"))
      cells[0] = '|';
    if (lit(d, upper ? "upper-right" : "lower-right"))
      cells[4] = '|';
  }
  return cells;
}

std::string frame(const std::string &digits) {
  std::string f;
  for (int row = 0; row < 7; row++) {
    // Each character must be '0' to '9', as the difference indexes the segment table unchecked.
    f += digit_row(digits[0] - '0', row) + "  ";
    f += digit_row(digits[1] - '0', row);
    f += row == 2 || row == 4 ? "  o  " : "     ";
    f += digit_row(digits[2] - '0', row) + "  ";
    f += digit_row(digits[3] - '0', row) + "\n";
  }
  // Seven rows of 29 cells and a line feed make 210 bytes; these two make 212.
  return f + "\n\n";
}

std::string record(const std::string &digits) {
  // No byte is checked, so tests can put non-digits, even a zero byte, in a record.
  return digits.substr(0, 2) + ":" + digits.substr(2) + "\n";
}

std::string time_of(long i) {
  char t[8];
  // Hours wrap after a day: 1500 gives 25 % 24 and 0, "0100".
  std::snprintf(t, sizeof t, "%02ld%02ld", i / 60 % 24, i % 60);
  return t;
}

std::string output_of(const std::vector<std::string> &times) {
  std::string out;
  for (const std::string &t : times)
    out += frame(t);
  return out + "end\n";
}
