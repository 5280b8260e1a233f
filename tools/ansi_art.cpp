/*
 * Turns ANSI art text with a SAUCE trailer into a grid of character and attribute cells, writes
 * such grids back as text, and checks a set of images before emitting them as C++ source. Parsing
 * starts at the end of the file: the SAUCE record gives the grid size and the end of the text, and
 * only then is the text played through a cursor and colour state into the cells. Parsing stops at
 * its first fault, while the catalogue checks gather faults in a list. The source generator relies
 * on images that passed those checks, in catalogue order.
 */
#include "tools/ansi_art.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace telvo::art {

namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::size_t comment_line_bytes = 64;
constexpr std::size_t comment_id_bytes = 5;
// Row and column counts beyond these are certainly broken files; capping keeps the arithmetic
// of huge cursor moves in range.
constexpr int max_lines = 1000;
// Small enough that one more digit cannot overflow an int: 9999 * 10 + 9 is 99999, which is then
// capped again.
constexpr int max_parameter = 9999;

// Offsets of the fields within the 128-byte SAUCE record.
constexpr std::size_t sauce_title = 7;
// Field widths are taken as the distance to the next offset, so the title is 42 - 7 = 35 bytes
// wide. Moving one offset therefore also changes the width of the field before it.
constexpr std::size_t sauce_author = 42;
constexpr std::size_t sauce_group = 62;
constexpr std::size_t sauce_date = 82;
constexpr std::size_t sauce_file_size = 90;
constexpr std::size_t sauce_data_type = 94;
constexpr std::size_t sauce_file_type = 95;
constexpr std::size_t sauce_tinfo1 = 96;
constexpr std::size_t sauce_tinfo2 = 98;
constexpr std::size_t sauce_comments = 104;
constexpr std::size_t sauce_flags = 105;
constexpr std::size_t sauce_font = 106;

// The length is checked before the comparison, so an id that would run past the end counts as
// absent.
bool has_id(std::span<const std::uint8_t> bytes, std::size_t at, const char* id) {
    const std::size_t n = std::strlen(id);
    return at + n <= bytes.size() && std::memcmp(bytes.data() + at, id, n) == 0;
}

// Low byte first: 0x50 0x00 reads as 80. There is no bounds check here; the caller must know that
// both bytes exist.
int read_u16(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

// A fixed-width text field, without the spaces or NULs that pad it.
std::string read_field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length) {
    std::string text(reinterpret_cast<const char*>(bytes.data() + at), length);
    // The cut at the first NUL comes before the spaces are stripped, so both kinds of padding go,
    // even spaces that stand in front of a NUL. Spaces inside the text stay.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// An escape sequence as it stands in the file, for messages: ESC[2J.
std::string show_sequence(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    std::string text = "ESC";
    // The second bound lets callers pass an end beyond the last byte, as they do for a sequence
    // that is cut short. Bytes outside printable ASCII appear as \x1B and the like, which keeps
    // control codes out of the terminal that shows the message.
    for (std::size_t i = from + 1; i < to && i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F)
            text += static_cast<char>(b);
        else
            text += "\\x" + hex_byte(b).substr(2);
    }
    return text;
}

// Good for one run: the result is moved out of the object at the end. The name, the bytes and the
// error string are held by reference, so they must outlive the parser.
class Parser {
public:
    Parser(std::string_view file_name, std::span<const std::uint8_t> bytes, std::string& error)
        : file_name_(file_name), bytes_(bytes), error_(error) {}

    std::optional<ArtImage> run() {
        if (!read_sauce()) return std::nullopt;
        image_.width = image_.sauce.width;
        image_.height = image_.sauce.lines;
        // Cells the text does not touch keep this value, which is what lets an encoder leave out
        // trailing blanks. The product cannot overflow, since read_sauce has already limited the
        // size to 80 x 1000.
        image_.cells.assign(static_cast<std::size_t>(image_.width * image_.height), blank_cell);
        if (!read_text()) return std::nullopt;
        // A member is not moved implicitly on return, so without std::move the whole grid would be
        // copied.
        return std::move(image_);
    }

private:
    // Returns false in every case, so a caller can record the message and give up in one
    // statement. The offset counts from 0.
    bool fail(std::size_t offset, const std::string& what) {
        error_ = std::string(file_name_) + ": byte " + std::to_string(offset) + ": " + what;
        return false;
    }

    bool read_sauce() {
        const std::size_t size = bytes_.size();
        // The size test must come first: with a shorter file the unsigned subtraction would wrap
        // round to a huge offset. Once it holds, all the fixed field offsets below lie within the
        // file.
        if (size < sauce_record_bytes || !has_id(bytes_, size - sauce_record_bytes, "SAUCE"))
            return fail(size, "no SAUCE record at the end of the file");
        const std::size_t at = size - sauce_record_bytes;
        Sauce& sauce = image_.sauce;
        sauce.title = read_field(bytes_, at + sauce_title, sauce_author - sauce_title);
        sauce.author = read_field(bytes_, at + sauce_author, sauce_group - sauce_author);
        sauce.group = read_field(bytes_, at + sauce_group, sauce_date - sauce_group);
        sauce.data_type = bytes_[at + sauce_data_type];
        sauce.file_type = bytes_[at + sauce_file_type];
        sauce.width = read_u16(bytes_, at + sauce_tinfo1);
        sauce.lines = read_u16(bytes_, at + sauce_tinfo2);
        sauce.comment_lines = bytes_[at + sauce_comments];
        sauce.flags = bytes_[at + sauce_flags];
        sauce.font = read_field(bytes_, at + sauce_font, sauce_record_bytes - sauce_font);

        if (sauce.data_type != 1 || sauce.file_type != 1)
            return fail(at + sauce_data_type, "SAUCE data type " + std::to_string(sauce.data_type) + ", file type " +
                                                  std::to_string(sauce.file_type) +
                                                  ": expected 1, 1 (character, ANSi)");
        // The upper limit matters to the cursor logic as well: the text wraps at the canvas edge,
        // so an image may be narrower than the canvas but not wider.
        if (sauce.width < 1 || sauce.width > canvas_columns)
            return fail(at + sauce_tinfo1,
                        "SAUCE width " + std::to_string(sauce.width) + " is not within 1-80 columns");
        if (sauce.lines < 1 || sauce.lines > max_lines)
            return fail(at + sauce_tinfo2, "SAUCE line count " + std::to_string(sauce.lines) + " is not within 1-" +
                                               std::to_string(max_lines));

        text_end_ = at;
        if (sauce.comment_lines > 0) {
            // Two comment lines, for example, make a block of 5 + 2 * 64 = 133 bytes that ends
            // right where the SAUCE record begins. Comparing the block with the record's offset
            // first keeps the subtraction from wrapping below zero.
            const std::size_t block =
                comment_id_bytes + comment_line_bytes * static_cast<std::size_t>(sauce.comment_lines);
            if (block > at || !has_id(bytes_, at - block, "COMNT"))
                return fail(at + sauce_comments, "SAUCE announces " + std::to_string(sauce.comment_lines) +
                                                     " comment lines but no COMNT block precedes it");
            // The comments are cut off here so that they are not read as art when the end-of-text
            // byte is absent.
            text_end_ = at - block;
        }
        return true;
    }

    bool read_text() {
        std::size_t i = 0;
        // read_escape moves the index to the last byte of its sequence, and the increment here
        // then steps past it.
        for (; i < text_end_; ++i) {
            const std::uint8_t b = bytes_[i];
            // This is the one successful way out. Whatever lies between this byte and the trailer
            // is ignored.
            if (b == end_of_text) return true;
            if (b == escape) {
                if (!read_escape(i)) return false;
            } else if (b == '\r') {
                column_ = 0;
            } else if (b == '\n') {
                // Art renderers return to column 1 on a bare line feed as well.
                column_ = 0;
                // The cap is one row below the tallest image allowed, whose rows are 0-999. A
                // runaway cursor thus stays out of range without overflowing, and a visible glyph
                // there is reported by put.
                row_ = std::min(row_ + 1, max_lines);
            } else if (b != 0 && b < 0x20) {
                // NUL is let through and becomes a cell like a glyph, since exit_top uses
                // character 0 as a marker that check_exit_top counts.
                return fail(i, "control byte " + hex_byte(b) + " is not part of the art format");
            } else {
                if (!put(i, b)) return false;
            }
        }
        return fail(i, "no end-of-text byte 0x1A before the SAUCE record");
    }

    bool put(std::size_t offset, std::uint8_t character) {
        // After column 80 the cursor waits past the edge: the next glyph wraps to the next row,
        // while a CR or LF there ends the row. So a full row reads the same with or without
        // its line end, whichever way the drawing program saved it.
        if (column_ == canvas_columns) {
            column_ = 0;
            row_ = std::min(row_ + 1, max_lines);
        }
        // The colour is worked out for each glyph from the current state, so a later colour change
        // does not affect cells already written.
        const Cell cell{character, attribute()};
        if (column_ < image_.width && row_ < image_.height) {
            // The image can be narrower than the canvas, and the cursor still wraps at column 80,
            // not at the image's own edge. In an image 33 columns wide, a visible glyph in column
            // 34 is a fault and does not start a new row.
            image_.cells[static_cast<std::size_t>(row_ * image_.width + column_)] = cell;
        } else if (character != 0x20 && character != 0) {
            // Spaces and NULs outside the image are dropped without a fault, though they still
            // move the cursor, so files saved with padded rows are accepted.
            return fail(offset, "glyph " + hex_byte(character) + " at column " + std::to_string(column_ + 1) +
                                    ", row " + std::to_string(row_ + 1) + " lies outside the " +
                                    std::to_string(image_.width) + " x " + std::to_string(image_.height) + " image");
        }
        ++column_;
        return true;
    }

    // Builds the VGA attribute byte: colour in front in bits 0-3, background in bits 4-6, blink in
    // bit 7. Grey on black with bold gives 0x07 | 0x08 = 0x0F; with reverse and bold it gives 0x70
    // | 0x08 = 0x78, so bold does not brighten the background.
    std::uint8_t attribute() const {
        // Reverse swaps the two base colours; bold then brightens whatever is in front.
        const int front = reverse_ ? background_ : foreground_;
        const int back = reverse_ ? foreground_ : background_;
        int value = vga_colour_of_ansi(front) | (vga_colour_of_ansi(back) << 4);
        if (bold_) value |= 0x08;
        if (blink_) value |= 0x80;
        return static_cast<std::uint8_t>(value);
    }

    // ESC [ parameters final: `start` is the offset of the ESC; on return `start` is the offset of
    // the final byte.
    bool read_escape(std::size_t& start) {
        const std::size_t esc = start;
        // The bound is tested before the next byte is read, so an ESC at the very end of the text
        // does not take its '[' from the trailer.
        if (esc + 1 >= text_end_ || bytes_[esc + 1] != '[')
            return fail(esc, "escape byte not followed by '[': " + show_sequence(bytes_, esc, esc + 2));
        std::size_t i = esc + 2;
        std::vector<int> parameters;
        bool in_number = false;
        bool other = false;  // private markers and intermediates: nothing this format uses
        int value = 0;
        for (; i < text_end_; ++i) {
            const std::uint8_t b = bytes_[i];
            if (b >= '0' && b <= '9') {
                value = std::min(value * 10 + (b - '0'), max_parameter);
                in_number = true;
            } else if (b == ';') {
                // -1 marks a parameter left empty, so that it can be told from a number. ESC[;5H
                // gives -1 and 5, which puts the cursor on row 1, column 5.
                parameters.push_back(in_number ? value : -1);
                value = 0;
                in_number = false;
            } else if (b >= 0x20 && b <= 0x3F) {
                // Digits and semicolons were taken above, so this catches the rest of the range,
                // such as the '?' in ESC[?7h. Scanning goes on to the final byte so that the
                // message can show the whole sequence.
                other = true;
            } else {
                break;
            }
        }
        // The final byte must be within 0x40-0x7E. The bound is tested first because the loop may
        // have run to the end of the text without finding one.
        if (i >= text_end_ || bytes_[i] < 0x40 || bytes_[i] > 0x7E)
            return fail(esc, "unterminated escape sequence " + show_sequence(bytes_, esc, i + 1));
        // The last parameter has no semicolon to push it. ESC[5;m becomes 5 and -1, while ESC[m
        // leaves the list empty.
        if (in_number || !parameters.empty()) parameters.push_back(in_number ? value : -1);
        start = i;
        const char final = static_cast<char>(bytes_[i]);
        const std::string sequence = show_sequence(bytes_, esc, i + 1);
        if (other) return fail(esc, "unsupported escape sequence " + sequence);

        // A missing or zero count moves by one, as terminals do.
        auto count = [&](std::size_t k) { return k < parameters.size() && parameters[k] > 0 ? parameters[k] : 1; };
        // A cursor move takes the cursor off the wrap position first.
        if (final != 'm') column_ = std::min(column_, canvas_columns - 1);
        switch (final) {
        // Colour changes leave a pending wrap alone. The encoder can write one between a full row
        // and the next glyph; pulling the cursor back to column 80 there would overwrite the last
        // cell of the row.
        case 'm': return select_graphic_rendition(esc, parameters, sequence);
        case 'H':
        case 'f':
            if (parameters.size() > 2) return fail(esc, "unsupported escape sequence " + sequence);
            // Positions in the file count from 1 and the cursor from 0, so ESC[3;10H sets row 2
            // and column 9. The limits are those of the canvas, so a move outside the image is a
            // fault only once a visible glyph is put there.
            row_ = std::min(count(0), max_lines) - 1;
            column_ = std::min(count(1), canvas_columns) - 1;
            return true;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
            if (parameters.size() > 1) return fail(esc, "unsupported escape sequence " + sequence);
            if (final == 'A') row_ = std::max(row_ - count(0), 0);
            if (final == 'B') row_ = std::min(row_ + count(0), max_lines);
            // Stops on the last column, index 79, and so cannot reach the wrap position, which
            // only put can enter.
            if (final == 'C') column_ = std::min(column_ + count(0), canvas_columns - 1);
            if (final == 'D') column_ = std::max(column_ - count(0), 0);
            return true;
        case 's':
        case 'u':
            if (!parameters.empty()) return fail(esc, "unsupported escape sequence " + sequence);
            // Only the position is saved, not the colours. A restore without an earlier save goes
            // to the top left corner, the initial value of the saved position.
            if (final == 's') {
                saved_column_ = column_;
                saved_row_ = row_;
            } else {
                column_ = saved_column_;
                row_ = saved_row_;
            }
            return true;
        // Screen clearing such as ESC[2J ends up here as well: anything that cannot be applied to
        // the grid is refused, not skipped.
        default: return fail(esc, "unsupported escape sequence " + sequence);
        }
    }

    // Parameters take effect from left to right, so the order within a sequence counts: ESC[0;1m
    // ends bold, while ESC[1;0m ends with bold off.
    bool select_graphic_rendition(std::size_t esc, const std::vector<int>& parameters, const std::string& sequence) {
        if (parameters.empty()) {
            reset_rendition();
            return true;
        }
        for (int p : parameters) {
            // Also takes the -1 of an empty parameter, so ESC[;1m resets first and then sets bold.
            if (p <= 0) {
                reset_rendition();
            } else if (p == 1) {
                bold_ = true;
            } else if (p == 5) {
                blink_ = true;
            } else if (p == 7) {
                reverse_ = true;
            } else if (p >= 30 && p <= 37) {
                foreground_ = p - 30;
            } else if (p >= 40 && p <= 47) {
                background_ = p - 40;
            } else {
                // This refuses the codes that switch one property off, such as 22 or 27, and the
                // bright colours 90-97. A file must reset with 0 and set again what it needs.
                return fail(esc, "unsupported SGR parameter " + std::to_string(p) + " in " + sequence);
            }
        }
        return true;
    }

    // Must match the initial values of the fields, so that a file which opens with a reset reads
    // the same as one without.
    void reset_rendition() {
        foreground_ = 7;
        background_ = 0;
        bold_ = blink_ = reverse_ = false;
    }

    std::string_view file_name_;
    std::span<const std::uint8_t> bytes_;
    std::string& error_;
    ArtImage image_;
    // Offset just past the art text. read_sauce must set it before read_text runs; at 0 the text
    // would count as empty.
    std::size_t text_end_ = 0;
    // Runs from 0 to 80. The value 80 is not a column but a wrap still to come, which the next
    // glyph or line end resolves.
    int column_ = 0;
    // Runs from 0 to max_lines, where the top value lies below every image.
    int row_ = 0;
    int saved_column_ = 0;
    int saved_row_ = 0;
    int foreground_ = 7;  // ANSI colour numbers
    int background_ = 0;
    bool bold_ = false;
    bool blink_ = false;
    bool reverse_ = false;
};

// Writes the low byte first, as read_u16 expects. The vector must already be long enough.
void put_u16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put_text(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text, std::size_t length) {
    // Text that is too long is cut without a message. Text that is shorter leaves the rest of the
    // field untouched, so the padding has to be in place before the call.
    for (std::size_t i = 0; i < length && i < text.size(); ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

// The error string is written only on failure; after a success it holds whatever the caller left
// in it.
std::optional<ArtImage> parse_ansi_art(std::string_view file_name, std::span<const std::uint8_t> bytes,
                                       std::string& error) {
    return Parser(file_name, bytes, error).run();
}

// Writes the cells, stored row by row, so that parse_ansi_art rebuilds the same grid. The size
// must be one the parser takes: 1-80 columns and 1-1000 rows.
std::vector<std::uint8_t> encode_ansi_art(const Cell* cells, int width, int height, const SauceText& sauce_text) {
    std::vector<std::uint8_t> out;
    auto append = [&](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    // No attribute byte equals -1, so the first cell written is sure to get its colour sequence.
    int current = -1;
    bool after_full_row = false;
    for (int row = 0; row < height; ++row) {
        // Trailing cells that a reader fills in by itself are left out. Not after a row that
        // filled the canvas: readers that wrap at once on column 80 and readers that wait for the
        // next glyph disagree on a line end there. The last row is written whole, since renderers
        // size the picture by the last row that holds anything.
        int used = width;
        if (row + 1 < height && !after_full_row) {
            while (used > 0 && cells[row * width + used - 1] == blank_cell) --used;
        }
        // Once a row fills all 80 columns, the next one is written whole and so fills them too.
        // From the first such row on, no later row is shortened and no line ends appear.
        after_full_row = used == canvas_columns;
        for (int column = 0; column < used; ++column) {
            const Cell cell = cells[row * width + column];
            if (cell.attribute != current) {
                const int a = cell.attribute;
                // Each sequence starts with a reset, since bold and blink can be switched on here
                // but not off one by one. Attribute 0x0F becomes ESC[0;1;37;40m.
                std::string sgr = "\x1b[0";
                if (a & 0x08) sgr += ";1";
                if (a & 0x80) sgr += ";5";
                sgr += ";3" + std::to_string(vga_colour_of_ansi(a & 7));
                sgr += ";4" + std::to_string(vga_colour_of_ansi((a >> 4) & 7)) + "m";
                append(sgr);
                current = a;
            }
            out.push_back(cell.character);
        }
        // A row that fills the canvas has no line end: the cursor has already wrapped.
        if (used < canvas_columns && row + 1 < height) append("\r\n");
    }
    SauceFields sauce;
    sauce.text = sauce_text;
    // Taken before the trailer is appended, so it counts the art text without the end-of-text byte
    // and the SAUCE record.
    sauce.file_size = static_cast<std::uint32_t>(out.size());
    sauce.data_type = 1;
    sauce.file_type = 1;
    sauce.tinfo1 = static_cast<std::uint16_t>(width);
    sauce.tinfo2 = static_cast<std::uint16_t>(height);
    append_sauce(out, sauce);
    return out;
}

std::vector<std::uint8_t> encode_ansi_art(const Cell* cells, int width, int height, std::string_view title) {
    SauceText text;
    text.title = title;
    return encode_ansi_art(cells, width, height, text);
}

void append_sauce(std::vector<std::uint8_t>& out, const SauceFields& sauce) {
    out.push_back(end_of_text);
    const std::size_t at = out.size();
    // Filling with spaces first pads the text fields, as put_text does not pad. Every binary field
    // must then be written explicitly, even when it is 0, or it would hold 0x20 bytes.
    out.resize(at + sauce_record_bytes, ' ');
    put_text(out, at, "SAUCE00", 7);
    put_text(out, at + sauce_title, sauce.text.title, sauce_author - sauce_title);
    put_text(out, at + sauce_author, sauce.text.author, sauce_group - sauce_author);
    put_text(out, at + sauce_group, sauce.text.group, sauce_date - sauce_group);
    put_text(out, at + sauce_date, sauce.text.date, 8);
    put_u16(out, at + sauce_file_size, sauce.file_size & 0xFFFF);
    // The 32-bit size goes out as two 16-bit halves, low half first: 70000 is written as 4464 and
    // then 1.
    put_u16(out, at + sauce_file_size + 2, sauce.file_size >> 16);
    out[at + sauce_data_type] = sauce.data_type;
    out[at + sauce_file_type] = sauce.file_type;
    put_u16(out, at + sauce_tinfo1, sauce.tinfo1);
    put_u16(out, at + sauce_tinfo2, sauce.tinfo2);
    put_u16(out, at + sauce_tinfo2 + 2, 0);
    put_u16(out, at + sauce_tinfo2 + 4, 0);
    // No COMNT block is written, so this must be 0; with any other count read_sauce would look for
    // the block and refuse the file.
    out[at + sauce_comments] = 0;
    out[at + sauce_flags] = sauce.text.flags;
    // The font field is padded with NULs, unlike the text fields before it, so the spaces are
    // cleared before the name goes in.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at + sauce_font), out.end(), std::uint8_t{0});
    put_text(out, at + sauce_font, vga_font_name, sauce_record_bytes - sauce_font);
}

// --- the catalogue checks ---------------------------------------------------------------------

namespace {

bool allowed_glyph(std::uint8_t c, bool zero_allowed) {
    if (c >= 0x20 && c <= 0x7E) return true;
    if (c == 0) return zero_allowed;
    if (c >= 0xB0 && c <= 0xB2) return true;
    if (c >= 0xDA && c <= 0xDF) return true;
    return c == 0xEB || c == 0xEF || c == 0xF9 || c == 0xFA || c == 0xFE;
}

// A blank as the slide-out and the text written over the art need it: nothing drawn, on black.
bool blank_on_black(Cell cell) {
    // The mask 0x70 tests the background alone. The foreground cannot be seen on a blank, so both
    // 0x07 and 0x0F pass, and the blink bit is left to check_cells.
    return (cell.character == 0x20 || cell.character == 0) && (cell.attribute & 0x70) == 0;
}

std::string show_cell(Cell cell) {
    return "character " + hex_byte(cell.character) + " attribute " + hex_byte(cell.attribute);
}

// Runs in stages, since each one relies on the one before: the count first, then the sizes, then
// the cells. Within the cell stage a fault does not stop the other checks, and one cell may be
// reported more than once.
class Checker {
public:
    explicit Checker(std::span<const ArtImage> images) : images_(images) {}

    std::vector<std::string> run() {
        // Images are matched to catalogue entries by position alone, so with a different count no
        // index could be relied on.
        if (images_.size() != catalogue.size()) {
            faults_.push_back("catalogue: " + std::to_string(images_.size()) + " images given, " +
                              std::to_string(catalogue.size()) + " expected");
            return faults_;
        }
        bool sizes_right = true;
        for (std::size_t i = 0; i < catalogue.size(); ++i) {
            const ArtImage& image = images_[i];
            const CatalogueEntry& entry = catalogue[i];
            // The cell count is compared as well as the size, because the later checks reach the
            // cells through width and height.
            if (image.width != entry.width || image.height != entry.height ||
                image.cells.size() != static_cast<std::size_t>(entry.width * entry.height)) {
                fault(static_cast<int>(i), "size " + std::to_string(image.width) + " x " +
                                               std::to_string(image.height) + ", the catalogue gives " +
                                               std::to_string(entry.width) + " x " + std::to_string(entry.height));
                sizes_right = false;
            }
        }
        // The cell checks index by the catalogue's sizes.
        if (!sizes_right) return faults_;
        for (int i = 0; i < catalogue_size; ++i) check_cells(i);
        check_splash();
        check_intro_strip();
        check_main_frame();
        check_exit_top();
        // exit_bottom has 12 rows and is shown on rows 13-24, so it cannot reach row 25: its size
        // is all there is to check beyond the glyphs and the blink bit.
        return faults_;
    }

private:
    const ArtImage& image(int index) const { return images_[static_cast<std::size_t>(index)]; }

    void fault(int index, const std::string& what) {
        faults_.push_back(std::string(catalogue[static_cast<std::size_t>(index)].name) + ": " + what);
    }
    // Takes positions counted from 0, as the loops use them, and reports them counted from 1, as
    // an art editor shows them.
    void cell_fault(int index, int column0, int row0, const std::string& what) {
        fault(index,
              "cell (column " + std::to_string(column0 + 1) + ", row " + std::to_string(row0 + 1) + "): " + what);
    }

    void check_cells(int index) {
        const ArtImage& img = image(index);
        for (int row = 0; row < img.height; ++row) {
            for (int column = 0; column < img.width; ++column) {
                const Cell cell = img.at(column, row);
                if (cell.attribute & 0x80) cell_fault(index, column, row, "blink bit set, " + show_cell(cell));
                if (!allowed_glyph(cell.character, index == exit_top_index))
                    cell_fault(index, column, row, "glyph not in the art's character set, " + show_cell(cell));
            }
        }
    }

    void check_splash() {
        // The key prompt is written on row 25 over the splash, white on the start background.
        const ArtImage& img = image(splash_index);
        for (int column = 0; column < img.width; ++column) {
            const Cell cell = img.at(column, 24);
            // Stricter than blank_on_black: the prompt's own foreground must already be there, so
            // a blank with attribute 0x07 or a NUL is a fault.
            if (cell != Cell{0x20, 0x0F})
                cell_fault(splash_index, column, 24,
                           "row 25 must be blanks, white on black (0x20 0x0F), " + show_cell(cell));
        }
    }

    void check_intro_strip() {
        const ArtImage& strip = image(intro_strip_index);
        const ArtImage& logo = image(exit_title_index);
        for (int row = 0; row < strip.height; ++row) {
            for (int column = 0; column < strip.width; ++column) {
                const Cell cell = strip.at(column, row);
                const int c = column + 1;
                if (c >= logo_first_column && c <= logo_last_column) {
                    // The logo's columns count from the left edge of the strip's window: strip
                    // column 24 is compared with logo column index 0, and column 56 with index 32.
                    // Rows match one to one.
                    const Cell expected = logo.at(c - logo_first_column, row);
                    if (cell != expected)
                        cell_fault(intro_strip_index, column, row,
                                   "differs from title_exit cell (column " + std::to_string(c - logo_first_column + 1) +
                                       ", row " + std::to_string(row + 1) + "): " + show_cell(cell) +
                                       ", the logo has " + show_cell(expected));
                } else if (!blank_on_black(cell)) {
                    cell_fault(intro_strip_index, column, row,
                               "outside the logo (columns 24-56) must be a blank on black, " + show_cell(cell));
                }
            }
        }
    }

    void check_main_frame() {
        // The main frame stands on rows 14-25, so its image row r is screen row r + 13.
        struct Window {
            int row;
            int first;
            int last;
            const char* what;
        };
        using namespace layout;
        constexpr Window windows[] = {
            {ticker_row - main_frame_top_row + 1, ticker_first_column, ticker_last_column,
             "the ticker window (screen row 16, columns 25-57)"},
            {caption_row - main_frame_top_row + 1, caption_first_column, caption_last_column,
             "the caption line (screen row 20, columns 25-56)"},
        };
        const ArtImage& img = image(main_frame_index);
        for (const Window& w : windows) {
            for (int c = w.first; c <= w.last; ++c) {
                const Cell cell = img.at(c - 1, w.row - 1);
                if (!blank_on_black(cell))
                    cell_fault(main_frame_index, c - 1, w.row - 1,
                               std::string(w.what) + " must be blanks on black, " + show_cell(cell));
            }
        }
    }

    // Rows 1-3 must hold exactly 124 cells with character 0: one test in the loop catches a
    // surplus and the one after it a shortage.
    void check_exit_top() {
        constexpr int band_rows = 3;
        constexpr int band_zeros = 124;
        const ArtImage& img = image(exit_top_index);
        int zeros = 0;
        for (int row = 0; row < img.height; ++row) {
            for (int column = 0; column < img.width; ++column) {
                const Cell cell = img.at(column, row);
                if (cell.character != 0) continue;
                // Strays below the band are left out of the count, so they cannot make up for
                // cells missing in the band.
                if (row >= band_rows) {
                    cell_fault(exit_top_index, column, row, "character 0 outside the band of rows 1-3");
                    continue;
                }
                // Testing for equality reports a surplus once, at the 125th cell, and not again
                // for each cell after it.
                if (++zeros == band_zeros + 1)
                    cell_fault(exit_top_index, column, row,
                               "more than " + std::to_string(band_zeros) + " cells of rows 1-3 hold character 0");
                if (cell.attribute != 0x37)
                    cell_fault(exit_top_index, column, row,
                               "character 0 must be light grey on cyan (0x37), " + show_cell(cell));
            }
        }
        if (zeros < band_zeros)
            fault(exit_top_index, std::to_string(zeros) + " cells of rows 1-3 hold character 0, the band has " +
                                      std::to_string(band_zeros));
    }

    std::span<const ArtImage> images_;
    std::vector<std::string> faults_;
};

// The catalogue name becomes part of a C++ identifier in the generated source, so it must be made
// of characters that are valid there.
std::string cell_array_name(const CatalogueEntry& entry) { return std::string(entry.name) + "_cells"; }

}  // namespace

// An empty result means that the images passed.
std::vector<std::string> check_catalogue(std::span<const ArtImage> images) { return Checker(images).run(); }

// Does no checking of its own: run check_catalogue first and go on only if it finds nothing. The
// same images give the same text, as nothing else enters into it.
std::string generate_images_source(std::span<const ArtImage> images) {
    std::string out =
        "// Generated at build time from the ANSI art files in assets/art/ by ans2cells; change the art,\n"
        "// not this file.\n"
        "#include \"assets/images.hpp\"\n\n"
        "namespace telvo {\n\n"
        "namespace {\n";
    for (std::size_t i = 0; i < catalogue.size() && i < images.size(); ++i) {
        const ArtImage& image = images[i];
        out += "\nconstexpr Cell " + cell_array_name(catalogue[i]) + "[" + std::to_string(image.cells.size()) + "] = {";
        for (std::size_t k = 0; k < image.cells.size(); ++k) {
            // Ten cells to a line; the three spaces and the one that leads each cell make an
            // indent of four.
            if (k % 10 == 0) out += "\n   ";
            char cell[24];
            std::snprintf(cell, sizeof cell, " {0x%02X, 0x%02X},", image.cells[k].character, image.cells[k].attribute);
            out += cell;
        }
        out += "\n};\n";
    }
    out += "\n}  // namespace\n\n";
    // The size comes from the catalogue and the array from the image, so the two agree only for
    // images that passed the size check.
    auto image_of = [&](int index) {
        const CatalogueEntry& entry = catalogue[static_cast<std::size_t>(index)];
        return "{" + cell_array_name(entry) + ", " + std::to_string(entry.width) + ", " + std::to_string(entry.height) +
               "}";
    };
    out += "const CellImage splash_image" + image_of(splash_index) + ";\n";
    out += "const CellImage intro_strip" + image_of(intro_strip_index) + ";\n";
    out += "const CellImage main_frame" + image_of(main_frame_index) + ";\n";
    out += "const CellImage exit_top" + image_of(exit_top_index) + ";\n";
    out += "const CellImage exit_bottom" + image_of(exit_bottom_index) + ";\n";
    // The length 8 is fixed in the text, while the loop runs over the catalogue's range of titles.
    // When titles are added or removed, both must be kept in step. The exit title comes last.
    out += "const CellImage title_images[8] = {\n";
    for (int i = first_title_index; i <= exit_title_index; ++i) out += "    " + image_of(i) + ",\n";
    out += "};\n\n}  // namespace telvo\n";
    return out;
}

}  // namespace telvo::art
