// The screen as plain text: what a program leaves behind for a shell whose output is not a
// terminal (a pipe, a log, a web page's console), where colours and positions mean nothing.
#pragma once

#include <cstddef>

#include "console/host_side.hpp"

namespace telvo::vga {

// Longest text: every row's 80 characters at 3 UTF-8 bytes each, a newline after each, and the
// closing NUL.
inline constexpr std::size_t plain_text_capacity = static_cast<std::size_t>(screen_rows) * (screen_columns * 3 + 1) + 1;

// The screen's rows from the first with something on it to the last, each up to its last
// character that is not a blank glyph (console/cp437.hpp), as UTF-8 from code page 437 (character 0 as
// a space), each row followed by '\n'. Writes at most `capacity` bytes, NUL included (a
// capacity of plain_text_capacity always holds it all), and returns the text's length less any
// part that did not fit. No allocation.
std::size_t plain_text_farewell(const Frame& frame, char* out, std::size_t capacity);

}  // namespace telvo::vga
