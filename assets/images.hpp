// The stored art: splash, intro strip, main frame, the eight role titles and the two halves of the
// exit screen. Constant cell images, converted at build time from the ANSI art files in
// assets/art/; the program reads no file at run time.
#pragma once

#include "console/cell.hpp"

namespace telvo {

extern const CellImage splash_image;  // 80 x 25, the whole screen
extern const CellImage intro_strip;  // 80 x 7, the block-letter logo the intro drops in
extern const CellImage main_frame;  // 80 x 12, the bottom panel on rows 14-25
extern const CellImage exit_top;  // 80 x 12, rows 1-12 of the exit screen
extern const CellImage exit_bottom;  // 80 x 12, the instruction panel on rows 13-24
// The role titles in role order: Artist, Lit, Coder, Musician, Courier, Distro, Request, Exit.
extern const CellImage title_images[8];

// Copies an 80 x 25 image onto the screen as one block, cell for cell; no cursor, no attribute.
void show_full_screen(const CellImage& image);

}  // namespace telvo
