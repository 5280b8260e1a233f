// The 8 x 16 VGA font, in code page 437 order: glyph c is 16 rows of 8 pixels, top row first,
// the leftmost pixel in bit 7. Converted at build time from Debian's console-data font
// (default8x16.psf.gz, GPL-2) by tools/psf2font, which checks it on the way; the font itself is
// not part of this repository.
#pragma once

#include <cstdint>

namespace telvo::vga {

inline constexpr int font_glyphs = 256;
inline constexpr int font_height = 16;

extern const std::uint8_t font_rows[font_glyphs][font_height];

}  // namespace telvo::vga
