// Screens as ANSI art files: a presented frame saved in the format of the program's own art, so
// that it can be looked at in any art viewer or turned into a picture with tools/render-screen.
#pragma once

#include "console/cell.hpp"

namespace telvo::testing {

// Writes the 2,000 cells of a screen (row-major, top row first) to `path` as an 80 x 25 ANSI art
// file with a SAUCE record (9-pixel letter spacing, font IBM VGA). False when the file cannot be
// written.
bool write_screen_ans(const char* path, const Cell* cells);

}  // namespace telvo::testing
