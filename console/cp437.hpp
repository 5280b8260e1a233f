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

// The characters whose glyph has no foreground pixel: 0, the blank (0x20) and 0xFF (shown as a
// no-break space). Their foreground colour shows nowhere; a trailing run of them reads as nothing.
constexpr bool blank_glyph(std::uint8_t character) {
    return character == 0x00 || character == 0x20 || character == 0xFF;
}

char32_t cp437_code_point(std::uint8_t character);
const Utf8Glyph& cp437_utf8(std::uint8_t character);
// The code page 437 character shown as `code_point`, or -1 where there is none. Character 0 and
// the blank both show as U+0020; U+0020 gives the blank.
int cp437_from_code_point(char32_t code_point);

}  // namespace telvo
