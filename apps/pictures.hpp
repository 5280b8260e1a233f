// The page of an application in the forms it leaves the program in: ANSI text for a terminal
// or a pipe, plain text, the art scene's .ans and BinaryText .bin with their SAUCE records, and
// the VGA picture as a PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/cell.hpp"

namespace telvo::apps {

// 25 lines of 80 cells: SGR colours per change, UTF-8, each line ending in SGR 0 and "\n".
std::string ansi_text(const Cell* page);
// The 25 lines of characters alone, each up to its last non-blank, as UTF-8.
std::string plain_text(const Cell* page);

// The words of the SAUCE records of an application's exports.
struct ArtCredits {
    std::string handle;  // the author; the title begins with it
    int role = 0;
    std::string date;  // CCYYMMDD, the day it was saved (UTC)
};
// "<handle> <role> application", cut to the 35 bytes of the field.
std::string art_title(const ArtCredits& credits);

// The page as ANSI art in code page 437, with 0x1A and the SAUCE record (character, ANSi, 80 x 25).
std::vector<std::uint8_t> ans_file(const Cell* page, const ArtCredits& credits);
// The 4,000 bytes of character and attribute, with 0x1A and the SAUCE record (BinaryText, 80 columns).
std::vector<std::uint8_t> bin_file(const Cell* page, const ArtCredits& credits);

// Whether this build can draw the VGA picture (the rasteriser and libpng were there).
extern const bool png_built;
// The page as the VGA card shows it, 720 x 400, as a PNG. Empty where png_built is false.
std::vector<std::uint8_t> png_file(const Cell* page);

}  // namespace telvo::apps
