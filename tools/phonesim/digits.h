// Digits in a 5x7 pixel font, for the counter in the status bar.
#pragma once

#include <string>

#include "canvas.h"

constexpr int digit_rows = 7;
constexpr int digit_advance = 6;  // five columns and a gap

// Draws the decimal digits of `text` (other characters leave a gap) with the
// top-left corner at (x, y), each font pixel a square of `scale`.
void draw_digits(canvas& c, int x, int y, int scale, const std::string& text, rgba colour);
