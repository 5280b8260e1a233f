// The field editor. A field has no model of its own: the cells of the screen are its only store,
// and the editor finds where typing continues and where the field ends by reading the cells
// around the cursor, following the cell conventions of the form images.
#include <cstdint>

#include "assets/layout.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"

namespace telvo {

namespace {

using layout::placeholder_attribute;
using layout::placeholder_character;
using layout::typed_attribute;

Cell& current_cell() { return screen_cell(cursor_col(), cursor_row()); }

bool placeholder_here() {
    const Cell cell = current_cell();
    return cell.character == placeholder_character && cell.attribute == placeholder_attribute;
}

bool free_here() { return current_cell().character == placeholder_character; }

// A field never runs past column 80, so there the cell that follows is never part of it (and the
// cell after column 80 of row 25 would not be on the screen at all).
bool free_next() {
    if (cursor_col() >= screen_columns) return false;
    return screen_cell(cursor_col() + 1, cursor_row()).character == placeholder_character;
}

// A form's own blank closes every field it follows; a blank the applicant typed has the typed
// attribute and so never does. Taking any such blank as the end, rather than only a blank before
// a blank, "[" or "-", keeps the scan inside fields that are followed by question text.
bool end_blank_here() {
    const Cell cell = current_cell();
    return cell.character == ' ' && cell.attribute == layout::blank_attribute;
}

void step_right(std::int16_t& steps) {
    set_cursor_pos(cursor_col() + 1, cursor_row());
    ++steps;
}

void step_left(std::int16_t& steps) {
    set_cursor_pos(cursor_col() - 1, cursor_row());
    --steps;
}

// Puts the cursor where typing continues: on the first free cell after what was typed before,
// or on the field's last cell when it is full. Returns how many columns right of the field's
// first cell the cursor stands.
std::int16_t entry_scan() {
    std::int16_t steps = 0;
    while (!placeholder_here()) {
        // Column 80 is the last cell of a field that reaches the edge of its row.
        if (cursor_col() >= screen_columns) break;
        step_right(steps);
        if (current_cell().character == ']' || end_blank_here()) {
            step_left(steps);
            break;
        }
    }
    return steps;
}

void erase(std::int16_t& steps) {
    if (steps == 0) return;
    if (free_next() || free_here()) {
        screen_cell(cursor_col() - 1, cursor_row()) = Cell{placeholder_character, placeholder_attribute};
        step_left(steps);
    } else {
        // The cursor stands on the typed last cell of a full field: that cell goes first.
        current_cell() = Cell{placeholder_character, placeholder_attribute};
    }
}

void type(std::uint8_t value, std::int16_t& steps) {
    current_cell() = Cell{value, typed_attribute};
    // On the last cell the cursor stays, so further characters overwrite it.
    if (free_next()) step_right(steps);
}

}  // namespace

std::int16_t edit_field() {
    std::int16_t steps = entry_scan();
    for (;;) {
        const std::uint8_t value = read_key();
        if (value == keys::enter || value == keys::line_feed) return field_next;
        if (value == keys::backspace) {
            erase(steps);
        } else if (value == keys::escape) {
            return field_escape;
        } else if (value == 0) {
            const std::uint8_t scan = read_key();
            if (scan == keys::scan_up) return field_up;
            if (scan == keys::scan_down) return field_down;
        } else {
            type(value, steps);
        }
    }
}

}  // namespace telvo
