#include "apps/reader/application.hpp"

#include <cstring>

#include "assets/forms.hpp"
#include "assets/images.hpp"
#include "assets/layout.hpp"
#include "assets/roles.hpp"
#include "console/cp437.hpp"
#include "forms/forms.hpp"

namespace telvo::apps {

namespace {

constexpr int prompt_row = 13;
constexpr int frame_row = 25;
// The attribute of the blanks outside the title and on the prompt row: the console's own blank.
constexpr std::uint8_t band_blank_attribute = 0x07;

std::size_t offset(int column, int row) { return static_cast<std::size_t>((row - 1) * screen_columns + column - 1); }

// The cell that the role's page holds where the applicant could not type: everywhere but the
// field cells of rows 14-24.
Cell fixed_cell(int role, int column, int row) {
    if (row <= layout::title_bottom_row + 1) {
        const TitleRect rect = title_rect(static_cast<RoleIndex>(role));
        if (row >= rect.top && row <= rect.bottom && column >= rect.left && column <= rect.right) {
            const RoleEntry& entry = role_table[role];
            return entry.title_image->at(column - rect.left, row - rect.top);
        }
        return Cell{' ', band_blank_attribute};
    }
    if (row == prompt_row) return Cell{' ', band_blank_attribute};
    if (row == frame_row) return main_frame.at(column - 1, 0);
    return form_images[role].at(column - 1, row - form_top_row);
}

bool is_field_cell(int role, int column, int row) {
    return row >= form_top_row && row < form_top_row + form_height &&
           form_cell_role(role, column, row) == FormCellRole::field;
}

bool matches(int role, const std::uint8_t* bytes) {
    // The form rows first: they tell the roles apart soonest.
    for (int row = form_top_row; row < form_top_row + form_height; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            if (!is_field_cell(role, column, row) &&
                bytes[offset(column, row)] != fixed_cell(role, column, row).character)
                return false;
    for (int row = 1; row <= screen_rows; ++row) {
        if (row == form_top_row) row = form_top_row + form_height;
        for (int column = 1; column <= screen_columns; ++column)
            if (bytes[offset(column, row)] != fixed_cell(role, column, row).character) return false;
    }
    return true;
}

// "2,000": a count as the messages write it.
std::string with_commas(std::size_t n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The end of the typed part of a field: the placeholders are the dots after the last cell that
// is not one, since the editor types from the field's first free cell on.
int typed_length(int role, int index, const std::uint8_t* bytes) {
    const FieldPosition position = field_lists[role][index];
    const std::size_t first = offset(position.column, position.row);
    int length = field_length(role, index);
    while (length > 0 && bytes[first + static_cast<std::size_t>(length) - 1] == layout::placeholder_character) --length;
    return length;
}

}  // namespace

int recognise(const std::uint8_t* bytes, std::size_t size) {
    if (size != application_bytes) return -1;
    for (int role = 0; role < exit_role; ++role)
        if (matches(role, bytes)) return role;
    return -1;
}

std::string refusal(const std::uint8_t* bytes, std::size_t size) {
    if (size != application_bytes) return "not 2,000 bytes but " + with_commas(size);
    if (recognise(bytes, size) < 0) return "matches no form";
    return {};
}

void compose_page(int role, const std::uint8_t* bytes, Cell* page) {
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            page[offset(column, row)] = fixed_cell(role, column, row);
    for (int index = 0; index < field_count(role); ++index) {
        const FieldPosition position = field_lists[role][index];
        const std::size_t first = offset(position.column, position.row);
        const int typed = typed_length(role, index, bytes);
        for (int i = 0; i < field_length(role, index); ++i) {
            const std::size_t at = first + static_cast<std::size_t>(i);
            page[at] = i < typed ? Cell{bytes[at], layout::typed_attribute}
                                 : Cell{layout::placeholder_character, layout::placeholder_attribute};
        }
    }
}

std::string field_value(int role, int index, const std::uint8_t* bytes) {
    const FieldPosition position = field_lists[role][index];
    const std::size_t first = offset(position.column, position.row);
    int length = typed_length(role, index, bytes);
    // Blank glyphs at the end are no part of the value, but for 0xFF (U+00A0, which an applicant
    // can type): values have always been read with it, and stored applications read the same.
    auto trailing_blank = [](std::uint8_t c) { return blank_glyph(c) && c != 0xFF; };
    while (length > 0 && trailing_blank(bytes[first + static_cast<std::size_t>(length) - 1])) --length;
    return utf8_of_cp437(bytes + first, static_cast<std::size_t>(length));
}

std::string file_name_prefix_of(int role, const std::uint8_t* bytes) {
    const FieldPosition handle = field_lists[role][0];
    char prefix[file_name_prefix_capacity];
    return std::string(prefix, file_name_prefix(bytes + offset(handle.column, handle.row), prefix));
}

std::string application_file_name(int role, const std::uint8_t* bytes) {
    return file_name_prefix_of(role, bytes) + "-" + role_name(role) + ".app";
}

const char* role_name(int role) { return role_table[role].name; }

int real_name_field(int role) {
    for (int index = 0; index < field_count(role); ++index)
        if (std::strcmp(field_labels[role][index], "Real Name") == 0) return index;
    return -1;
}

std::string utf8_of_cp437(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Character 0 shows as a blank on the screen, and would end a C string.
        const Utf8Glyph& glyph = cp437_utf8(bytes[i] == 0 ? std::uint8_t{' '} : bytes[i]);
        text.append(glyph.bytes, glyph.length);
    }
    return text;
}

}  // namespace telvo::apps
