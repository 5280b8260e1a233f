/*
 * Decodes a byte stream into a grid of cells. Bytes gather in pending_ until they form a whole
 * escape sequence, control character or UTF-8 character, which is then applied and cleared before
 * the next byte is looked at. Characters go to the grid through put_glyph, while sequences go to
 * the CSI or OSC handler, which changes the cursor, modes, palette or current colours. Those
 * current colours are shared state: SGR sets them, and later glyphs and screen clears use them, so
 * the order of the bytes matters. Unknown input is recorded as a test failure and decoding goes
 * on.
 */
#include "support/model_terminal.hpp"

#include <gtest/gtest.h>

namespace telvo::testing {

ModelTerminal::ModelTerminal(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Cells are stored row by row and nothing checks the range, so both coordinates must lie on the
// screen. With 80 columns, column 3 of row 2 is index 1 * 80 + 2 = 82.
const ModelCell& ModelTerminal::at(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

// Both ends are included, and from greater than to gives an empty string.
std::u32string ModelTerminal::text(int row, int from, int to) const {
    std::u32string out;
    for (int column = from; column <= to; ++column) out += at(column, row).glyph;
    return out;
}

void ModelTerminal::clear_write_counts() {
    for (auto& cell : cells_) cell.writes = 0;
}

void ModelTerminal::resize(int columns, int rows) {
    // The new grid is filled before columns_ and rows_ change, because at() still has to index the
    // old grid by its old width. Kept cells carry their write counts along; added ones start blank
    // with a count of 0.
    std::vector<ModelCell> cells(static_cast<std::size_t>(columns * rows));
    for (int row = 1; row <= rows && row <= rows_; ++row)
        for (int column = 1; column <= columns && column <= columns_; ++column)
            cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))] = at(column, row);
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    // put_glyph indexes by the cursor without a check, so the cursor must not stay outside a
    // smaller grid.
    if (cursor_column > columns) cursor_column = columns;
    if (cursor_row > rows) cursor_row = rows;
}

void ModelTerminal::put_glyph(char32_t glyph) {
    ModelCell& cell = cells_[static_cast<std::size_t>((cursor_row - 1) * columns_ + (cursor_column - 1))];
    cell.glyph = glyph;
    cell.foreground = foreground_;
    cell.background = background_;
    ++cell.writes;
    if (cursor_column < columns_) {
        ++cursor_column;
    } else {
        // The cursor stays in the last column, so another glyph would overwrite this cell. That
        // matches a terminal only while autowrap is off, hence the check.
        EXPECT_FALSE(autowrap) << "a glyph in the last column with autowrap on";
    }
}

// A sequence or character may be split over several calls, since "continue" without a clear leaves
// the bytes in pending_ for the next one.
void ModelTerminal::feed(std::string_view bytes) {
    for (const char byte : bytes) {
        pending_ += byte;
        const auto first = static_cast<unsigned char>(pending_[0]);
        if (first == 0x1b) {
            if (pending_.size() < 2) continue;
            if (pending_[1] == '[') {
                const auto last = static_cast<unsigned char>(pending_.back());
                // The "[" is itself within the final byte range 0x40 to 0x7E, so without the size
                // test the sequence would end right after its introducer.
                if (pending_.size() < 3 || last < 0x40 || last > 0x7E) continue;
                std::string_view body(pending_);
                // Drops ESC, "[" and the final byte: "ESC [ 2 space q" leaves "2 ", which then
                // splits into the parameter "2" and the space intermediate.
                body = body.substr(2, body.size() - 3);
                char intermediate = 0;
                if (!body.empty() && body.back() == ' ') {
                    intermediate = ' ';
                    body.remove_suffix(1);
                }
                control_sequence(body, intermediate, static_cast<char>(last));
            } else if (pending_[1] == ']') {
                if (pending_.size() >= 3 && pending_[2] == 'R') {
                    for (auto& entry : console_palette) entry = 0;
                } else if (pending_.size() >= 3 && pending_[2] == 'P') {
                    // This form has no terminator, so its end is known by length: ESC, "]", "P",
                    // one hex digit for the index and six for the colour make 10 bytes.
                    if (pending_.size() < 10) continue;
                    const int index = std::stoi(pending_.substr(3, 1), nullptr, 16);
                    console_palette[index] = static_cast<std::uint32_t>(std::stoul(pending_.substr(4, 6), nullptr, 16));
                    ++console_palette_writes;
                } else if (pending_.size() < 3) {
                    continue;
                } else if (pending_[2] >= '0' && pending_[2] <= '9') {
                    // OSC 4 / 104 (the palette), OSC 12 / 112 (the cursor colour), ended by ST or BEL.
                    std::string_view body(pending_);
                    if (body.back() == '\a') {
                        body = body.substr(2, body.size() - 3);
                    } else if (body.size() >= 4 && body.substr(body.size() - 2) == "\x1b\\") {
                        body = body.substr(2, body.size() - 4);
                    } else {
                        continue;
                    }
                    operating_system_command(body);
                } else {
                    ADD_FAILURE() << "unknown OSC " << pending_;
                }
            } else {
                ADD_FAILURE() << "unknown escape " << pending_;
            }
            pending_.clear();
            continue;
        }
        if (first < 0x20) {
            if (first == '\r') {
                cursor_column = 1;
            } else if (first == '\n') {
                // Moves down only, keeping the column, and stops at the last row without
                // scrolling.
                if (cursor_row < rows_) ++cursor_row;
            } else {
                ADD_FAILURE() << "control byte " << int(first);
            }
            pending_.clear();
            continue;
        }
        // UTF-8
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        if (pending_.size() < length) continue;
        // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths
        // 2, 3 and 4. For E2 96 80, the lead gives 2, then 0x96, then 0x2580.
        char32_t code_point = length == 1 ? first : first & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i)
            code_point = (code_point << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
        pending_.clear();
        put_glyph(code_point);
    }
}

namespace {
std::uint32_t parse_rgb(std::string_view text) {
    // rgb:rr/gg/bb
    EXPECT_EQ(text.size(), 12U) << text;
    EXPECT_EQ(text.substr(0, 4), "rgb:") << text;
    // EXPECT does not stop the function, and substr would throw on a text that is too short, so a
    // wrong length returns 0 here.
    if (text.size() != 12) return 0;
    const std::string digits =
        std::string(text.substr(4, 2)) + std::string(text.substr(7, 2)) + std::string(text.substr(10, 2));
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}
}  // namespace

void ModelTerminal::operating_system_command(std::string_view body) {
    if (body == "104") {
        for (auto& entry : console_palette) entry = 0;
        palette_reset = true;
    } else if (body == "112") {
        // Only the flag changes; cursor_colour keeps its last value.
        cursor_colour_set = false;
    } else if (body.substr(0, 3) == "12;") {
        cursor_colour = parse_rgb(body.substr(3));
        cursor_colour_set = true;
        ++cursor_colour_writes;
    } else if (body.substr(0, 2) == "4;") {
        const std::size_t semicolon = body.find(';', 2);
        // A failed ASSERT returns from this function, so a malformed entry leaves the palette and
        // its counters untouched.
        ASSERT_NE(semicolon, std::string_view::npos) << body;
        const int index = std::stoi(std::string(body.substr(2, semicolon - 2)));
        ASSERT_TRUE(index >= 0 && index < 16) << body;
        console_palette[index] = parse_rgb(body.substr(semicolon + 1));
        ++console_palette_writes;
        palette_reset = false;
    } else {
        ADD_FAILURE() << "unknown OSC " << body;
    }
}

void ModelTerminal::control_sequence(std::string_view parameters, char intermediate, char final_byte) {
    const bool private_mode = !parameters.empty() && parameters[0] == '?';
    if (private_mode) parameters.remove_prefix(1);
    std::vector<int> values;
    std::string number;
    for (const char c : parameters) {
        if (c == ';') {
            values.push_back(number.empty() ? 0 : std::stoi(number));
            number.clear();
        } else {
            number += c;
        }
    }
    // The loop stores a number only at a semicolon, so the last one is added here. "5;" gives 5
    // and 0, while no parameters at all give an empty list.
    if (!parameters.empty()) values.push_back(number.empty() ? 0 : std::stoi(number));
    // A missing or zero parameter takes the fallback, so ";5H" means row 1, column 5.
    auto value = [&](std::size_t i, int fallback) {
        return i < values.size() && values[i] != 0 ? values[i] : fallback;
    };

    if (intermediate == ' ' && final_byte == 'q') {
        cursor_shape = value(0, 0);
    } else if (private_mode && (final_byte == 'h' || final_byte == 'l')) {
        const bool on = final_byte == 'h';
        switch (value(0, 0)) {
        case 2026:
            // Counts begin sequences, not completed pairs.
            if (on) ++synchronized_updates;
            synchronized = on;
            break;
        case 25: cursor_visible = on; break;
        case 7: autowrap = on; break;
        // Accepted without effect: the model keeps a single grid, so contents survive a switch to
        // or from the alternate screen.
        case 1049: break;
        default: ADD_FAILURE() << "unknown private mode " << value(0, 0);
        }
    } else if (final_byte == 'H') {
        cursor_row = std::min(value(0, 1), rows_);
        cursor_column = std::min(value(1, 1), columns_);
    } else if (final_byte == 'C') {
        cursor_column = std::min(cursor_column + value(0, 1), columns_);
    } else if (final_byte == 'J' && value(0, 0) == 2) {
        // Blanks take the current background but the default foreground. The write count is kept
        // because a clear is not a glyph write, and the cursor does not move.
        for (auto& cell : cells_) cell = ModelCell{U' ', ModelColour{}, background_, cell.writes};
    } else if (final_byte == 'm') {
        // An SGR without parameters is a reset, the same as a single 0.
        select_graphic_rendition(values.empty() ? std::vector<int>{0} : values);
    } else {
        ADD_FAILURE() << "unknown control sequence " << std::string(parameters) << final_byte;
    }
}

// Values apply from left to right, so in "0;91" the reset comes first and the foreground then
// becomes index 91 - 90 + 8 = 9.
void ModelTerminal::select_graphic_rendition(const std::vector<int>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int v = values[i];
        if (v == 0) {
            foreground_ = background_ = ModelColour{};
        } else if (v == 39) {
            foreground_ = ModelColour{};
        } else if (v == 49) {
            background_ = ModelColour{};
        } else if (v >= 30 && v <= 37) {
            foreground_ = {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(v - 30)};
        } else if (v >= 90 && v <= 97) {
            foreground_ = {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(v - 90 + 8)};
        } else if (v >= 40 && v <= 47) {
            background_ = {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(v - 40)};
        } else if (v >= 100 && v <= 107) {
            background_ = {ModelColour::Kind::ansi16, static_cast<std::uint32_t>(v - 100 + 8)};
        } else if ((v == 38 || v == 48) && i + 1 < values.size()) {
            ModelColour& target = v == 38 ? foreground_ : background_;
            if (values[i + 1] == 5 && i + 2 < values.size()) {
                target = {ModelColour::Kind::index256, static_cast<std::uint32_t>(values[i + 2])};
                // Skips the mode and the index, which would otherwise be read as SGR codes of
                // their own; the loop steps past the 38 or 48.
                i += 2;
            } else if (values[i + 1] == 2 && i + 4 < values.size()) {
                // Packs the components as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000.
                target = {ModelColour::Kind::rgb,
                          static_cast<std::uint32_t>(values[i + 2] << 16 | values[i + 3] << 8 | values[i + 4])};
                i += 4;
            } else {
                ADD_FAILURE() << "malformed extended colour";
                // How many values belong to the broken colour is unknown, so the rest of the list
                // is dropped.
                return;
            }
        } else {
            ADD_FAILURE() << "unknown SGR " << v;
        }
    }
}

}  // namespace telvo::testing
