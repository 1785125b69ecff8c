// The clock-face renderer: a seven-segment font, a colon, a spacer, and a
// frame buffer that the glyphs are copied into row by row.
#include "render.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int rows = 7;
constexpr int digit_width = 5;
constexpr int digit_size = rows * digit_width;
constexpr int colon_width = 5;
constexpr int space_width = 2;
constexpr int out_width = 30; // 29 visible columns and a zero byte

// Ten glyphs, each seven rows of five columns, stored glyph after glyph
// without terminators: glyph g, row r, column c is digit[g * 35 + r * 5 + c].
// The literal's own closing zero byte lies past the last glyph and is
// never read.
const char digit[] =
    // 0
    "+---+"
    "|   |"
    "|   |"
    "+   +"
    "|   |"
    "|   |"
    "+---+"
    // 1
    "    +"
    "    |"
    "    |"
    "    +"
    "    |"
    "    |"
    "    +"
    // 2
    "+---+"
    "    |"
    "    |"
    "+---+"
    "|    "
    "|    "
    "+---+"
    // 3
    "+---+"
    "    |"
    "    |"
    "+---+"
    "    |"
    "    |"
    "+---+"
    // 4
    "+   +"
    "|   |"
    "|   |"
    "+---+"
    "    |"
    "    |"
    "    +"
    // 5
    "+---+"
    "|    "
    "|    "
    "+---+"
    "    |"
    "    |"
    "+---+"
    // 6
    "+---+"
    "|    "
    "|    "
    "+---+"
    "|   |"
    "|   |"
    "+---+"
    // 7
    "+---+"
    "    |"
    "    |"
    "    +"
    "    |"
    "    |"
    "    +"
    // 8
    "+---+"
    "|   |"
    "|   |"
    "+---+"
    "|   |"
    "|   |"
    "+---+"
    // 9
    "+---+"
    "|   |"
    "|   |"
    "+---+"
    "    |"
    "    |"
    "+---+";

const char colon[] =
    // :
    "     "
    "     "
    "  o  "
    "     "
    "  o  "
    "     "
    "     ";

const char space[] =
    // the blank between two digits
    "  "
    "  "
    "  "
    "  "
    "  "
    "  "
    "  ";

char out[rows * out_width];

// Each table is as long as its literal, so a row that loses or gains a
// character, which would shift every glyph after it, does not compile.
static_assert(sizeof digit == 10 * digit_size + 1, "ten 7x5 glyphs");
static_assert(sizeof colon == rows * colon_width + 1, "one 7x5 glyph");
static_assert(sizeof space == rows * space_width + 1, "one 7x2 glyph");

} // namespace

void print_digits(int a, int b, int c, int d) {
  const char *ga = digit + a * digit_size;
  const char *gb = digit + b * digit_size;
  const char *gc = digit + c * digit_size;
  const char *gd = digit + d * digit_size;

  // Unrolled, every copy is a load and a store at a fixed offset.
#pragma GCC unroll 7
  for (int r = 0; r < rows; r++) {
    char *o = out + r * out_width;
    std::memcpy(o + 0, ga + r * digit_width, digit_width);
    std::memcpy(o + 5, space + r * space_width, space_width);
    std::memcpy(o + 7, gb + r * digit_width, digit_width);
    std::memcpy(o + 12, colon + r * colon_width, colon_width);
    std::memcpy(o + 17, gc + r * digit_width, digit_width);
    std::memcpy(o + 22, space + r * space_width, space_width);
    std::memcpy(o + 24, gd + r * digit_width, digit_width);
    o[29] = '\0';
  }

  for (int r = 0; r < rows; r++)
    std::puts(out + r * out_width);
  std::puts("\n");
}
