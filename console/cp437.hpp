// Code page 437, the character set of the screen and of the application file, and its Unicode
// counterparts: what the terminal is sent for each glyph, and what a typed character becomes.
#pragma once

#include <cstdint>

namespace telvo {

// A glyph as UTF-8: 1 to 3 bytes, every one a single terminal cell wide.
struct Utf8Glyph {
    char bytes[4];
    std::uint8_t length;
};

char32_t cp437_code_point(std::uint8_t character);
const Utf8Glyph& cp437_utf8(std::uint8_t character);
// The code page 437 character shown as `code_point`, or -1 where there is none. Character 0 and
// the blank both show as U+0020; U+0020 gives the blank.
int cp437_from_code_point(char32_t code_point);

}  // namespace telvo
