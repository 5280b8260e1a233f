/*
 * Encodes a screen as ANSI art in memory and writes it out as binary, replacing any earlier file.
 */
#include "support/screen_dump.hpp"

#include <fstream>

#include "tools/ansi_art.hpp"

namespace telvo::testing {

bool write_screen_ans(const char* path, const Cell* cells) {
    const auto bytes = art::encode_ansi_art(cells, screen_columns, screen_rows, "screen");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, so a failed open, write or flush gives false.
    return static_cast<bool>(out.flush());
}

}  // namespace telvo::testing
