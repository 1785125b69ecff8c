// clockface: read times such as 07:30 from standard input and draw each one
// as a seven-row clock face on standard output.
//
// A record is two characters, a colon, two characters, and the white space
// that follows. A record whose four characters are all digits is drawn; any
// other record is dropped without a word. The run ends at the end of the
// input, or at a record without its colon in the third place; then "end" is
// written and the exit status is 1.
#include <cstdio>

#include "render.h"

int main() {
  char a, b, c, d;

  while (std::scanf("%c%c:%c%c\n", &a, &b, &c, &d) == 4) {
    // Taken as unsigned bytes, every character other than '0'..'9' falls
    // outside 0..9, whether plain char is signed or not.
    int v1 = static_cast<unsigned char>(a) - '0';
    int v2 = static_cast<unsigned char>(b) - '0';
    int v3 = static_cast<unsigned char>(c) - '0';
    int v4 = static_cast<unsigned char>(d) - '0';
    if (v1 < 0 || v1 > 9 || v2 < 0 || v2 > 9 || v3 < 0 || v3 > 9 || v4 < 0 ||
        v4 > 9)
      continue;
    print_digits(v1, v2, v3, v4);
  }
  std::puts("end");
  return 1;
}
