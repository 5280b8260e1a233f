#include "apps/pictures.hpp"

#include <cstring>

#include "apps/reader/application.hpp"
#include "console/console.hpp"
#include "console/cp437.hpp"
#include "tools/ansi_art.hpp"

namespace telvo::apps {

namespace {

constexpr int sauce_title_bytes = 35;
constexpr int sauce_name_bytes = 20;
constexpr const char group_name[] = "TeLVO";

void append_sgr(std::string& out, std::uint8_t attribute) {
    out += "\x1b[0";
    if ((attribute & 0x08) != 0) out += ";1";
    if ((attribute & 0x80) != 0) out += ";5";
    out += ";3" + std::to_string(ansi_colour_of_vga(attribute & 7));
    out += ";4" + std::to_string(ansi_colour_of_vga((attribute >> 4) & 7)) + "m";
}

void append_glyph(std::string& out, std::uint8_t character) {
    const Utf8Glyph& glyph = cp437_utf8(character == 0 ? std::uint8_t{' '} : character);
    out.append(glyph.bytes, glyph.length);
}

std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // Not inside a UTF-8 sequence.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The SAUCE fields hold code page 437, as the art does.
std::string cp437_of_utf8(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t code_point = lead;
        std::size_t length = 1;
        if (lead >= 0xF0) {
            length = 4;
            code_point = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            code_point = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            code_point = lead & 0x1F;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code_point = code_point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        const int character = cp437_from_code_point(code_point);
        out += static_cast<char>(character < 0 ? '?' : character);
    }
    return out;
}

art::SauceText sauce_text(const ArtCredits& credits, std::string& title, std::string& author) {
    title = cp437_of_utf8(art_title(credits)).substr(0, sauce_title_bytes);
    author = cp437_of_utf8(credits.handle).substr(0, sauce_name_bytes);
    art::SauceText text;
    text.title = title;
    text.author = author;
    text.group = group_name;
    text.date = credits.date;
    text.flags = art::nine_pixel_flags | art::legacy_aspect_flags;
    return text;
}

}  // namespace

std::string ansi_text(const Cell* page) {
    std::string out;
    for (int row = 0; row < screen_rows; ++row) {
        int current = -1;
        for (int column = 0; column < screen_columns; ++column) {
            const Cell cell = page[row * screen_columns + column];
            if (cell.attribute != current) {
                append_sgr(out, cell.attribute);
                current = cell.attribute;
            }
            append_glyph(out, cell.character);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string plain_text(const Cell* page) {
    std::string out;
    for (int row = 0; row < screen_rows; ++row) {
        int used = screen_columns;
        while (used > 0 && blank_glyph(page[row * screen_columns + used - 1].character)) --used;
        for (int column = 0; column < used; ++column) append_glyph(out, page[row * screen_columns + column].character);
        out += '\n';
    }
    return out;
}

std::string art_title(const ArtCredits& credits) {
    return cut(credits.handle + " " + role_name(credits.role) + " application", sauce_title_bytes);
}

std::vector<std::uint8_t> ans_file(const Cell* page, const ArtCredits& credits) {
    // A control value typed into a field would act in ANSI text (an escape, a line end, the end of
    // the text); it stands there as the blank-looking glyph it cannot be drawn as.
    Cell cells[screen_cells];
    for (int i = 0; i < screen_cells; ++i) {
        cells[i] = page[i];
        const std::uint8_t c = cells[i].character;
        if (c == 0x1B || c == '\r' || c == '\n' || c == 0x1A || c == '\t' || c == 0x08 || c == 0x00)
            cells[i].character = ' ';
    }
    page = cells;
    std::string title;
    std::string author;
    return art::encode_ansi_art(page, screen_columns, screen_rows, sauce_text(credits, title, author));
}

std::vector<std::uint8_t> bin_file(const Cell* page, const ArtCredits& credits) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(screen_cells) * 2);
    std::memcpy(out.data(), page, out.size());
    std::string title;
    std::string author;
    art::SauceFields sauce;
    sauce.text = sauce_text(credits, title, author);
    sauce.file_size = static_cast<std::uint32_t>(out.size());
    sauce.data_type = 5;  // BinaryText
    sauce.file_type = screen_columns / 2;  // its width, in pairs of columns
    append_sauce(out, sauce);
    return out;
}

}  // namespace telvo::apps
