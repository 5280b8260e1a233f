// A model of a terminal for the renderer's tests: it runs the control sequences the renderer
// sends (cursor moves, SGR colours, clears, cursor modes, the Linux console palette) over a grid
// of cells, so a test can compare what a terminal would show with the frame it was sent. A
// sequence it does not know fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::testing {

struct ModelColour {
    enum class Kind { terminal_default, rgb, index256, ansi16 };
    Kind kind = Kind::terminal_default;
    std::uint32_t value = 0;  // 0xRRGGBB, or the index
    friend bool operator==(const ModelColour&, const ModelColour&) = default;
};

struct ModelCell {
    char32_t glyph = U' ';
    ModelColour foreground;
    ModelColour background;
    int writes = 0;  // how often a glyph was written here since the last clear_write_counts()
};

class ModelTerminal {
public:
    ModelTerminal(int columns, int rows);

    void feed(std::string_view bytes);
    void clear_write_counts();
    void resize(int columns, int rows);  // as a window resize: contents kept where they fit

    const ModelCell& at(int column, int row) const;  // 1-based
    // The glyphs of one row as UTF-32, columns from..to, 1-based.
    std::u32string text(int row, int from, int to) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursor_column = 1;
    int cursor_row = 1;
    bool cursor_visible = true;
    int cursor_shape = 0;  // the DECSCUSR parameter last set
    bool autowrap = false;  // the host turns it off when it takes the terminal
    bool synchronized = false;  // inside ?2026h ... ?2026l
    int synchronized_updates = 0;
    std::uint32_t console_palette[16] = {};  // set through ESC ] P, or OSC 4
    int console_palette_writes = 0;
    bool palette_reset = false;  // OSC 104 was the last palette sequence
    std::uint32_t cursor_colour = 0;  // OSC 12, in effect while set
    bool cursor_colour_set = false;
    int cursor_colour_writes = 0;

private:
    void put_glyph(char32_t glyph);
    void control_sequence(std::string_view parameters, char intermediate, char final_byte);
    void operating_system_command(std::string_view body);
    void select_graphic_rendition(const std::vector<int>& values);

    int columns_;
    int rows_;
    std::vector<ModelCell> cells_;
    ModelColour foreground_;
    ModelColour background_;
    std::string pending_;  // an escape sequence or UTF-8 character not yet complete
};

}  // namespace telvo::testing
