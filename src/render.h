// Drawing one time of day as a seven-row clock face.
#ifndef CLOCKFACE_RENDER_H_
#define CLOCKFACE_RENDER_H_

/// Writes the clock face for the digits a b : c d to standard output:
/// seven rows of 29 characters, then two empty lines.
/// Every digit must lie in 0 to 9; none is checked.
void print_digits(int a, int b, int c, int d);

#endif // CLOCKFACE_RENDER_H_
