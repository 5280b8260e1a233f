// The application file: the 2,000 characters of the screen, row by row, in a file named after the
// first two characters of the form's first field and the role.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/cp437.hpp"
#include "forms/forms.hpp"

namespace telvo {

namespace {

// Two prefix characters of up to three UTF-8 bytes each, "-", the longest role name, ".app".
char file_name[2 * 3 + 1 + sizeof role_table[0].name + 4];  // the name array's NUL byte ends this one

void append(std::size_t& length, const char* bytes, std::size_t count) {
    std::memcpy(file_name + length, bytes, count);
    length += count;
}

// Characters that would make the name a path, a device or drive name, or one that some file
// system refuses, rather than a plain name in the current directory.
bool unfit_for_file_name(std::uint8_t character) {
    if (character < 0x20 || character == 0x7F) return true;
    return std::strchr("<>:\"/\\|?*", character) != nullptr;
}

const char* build_file_name(RoleIndex role) {
    const std::uint8_t prefix[2] = {static_cast<std::uint8_t>(form_state.file_prefix[0]),
                                    static_cast<std::uint8_t>(form_state.file_prefix[1])};
    std::size_t length = file_name_prefix(prefix, file_name);
    append(length, "-", 1);
    const char* role_name = role_table[role].name;
    append(length, role_name, std::strlen(role_name));
    append(length, ".app", 4);
    file_name[length] = '\0';
    return file_name;
}

bool write_screen(OutputFile* file) {
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            if (!write_byte(file, screen_cell(column, row).character)) return false;
    return true;
}

}  // namespace

std::size_t file_name_prefix(const std::uint8_t prefix[2], char* out) {
    std::size_t length = 0;
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t character = prefix[i];
        // A name that began with "." would be hidden: from a listing, from `*/*.app`, and from a
        // copy that leaves hidden (temporary) files out; one that began with "-" would be read as
        // an option by the commands a sysop runs over the files (`rm *`, `cp * ...`). The second
        // character may be either.
        if (unfit_for_file_name(character) || (i == 0 && (character == '.' || character == '-'))) {
            out[length++] = '_';
        } else {
            // Above 0x7F a character is written as the glyph the applicant saw, in UTF-8.
            const Utf8Glyph& glyph = cp437_utf8(character);
            std::memcpy(out + length, glyph.bytes, glyph.length);
            length += glyph.length;
        }
    }
    return length;
}

bool write_application_file(const RoleIndex role) {
    OutputFile* file = open_output_file(build_file_name(role));
    // The file is closed even after a failed write, so that the unfinished copy is removed.
    const bool written = file != nullptr && write_screen(file);
    const bool saved = file != nullptr && close_file(file) && written;
    if (saved) return true;
    clear_screen();
    set_cursor_pos(1, 1);
    write_text("Error creating application!");
    return false;
}

}  // namespace telvo
