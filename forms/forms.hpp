// The application forms: the field editor, the form walk with its save prompt, and the
// application file written from the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "console/keys.hpp"

namespace telvo {

// How a field or a form was left.
inline constexpr std::int16_t field_next = 0;  // Enter (13 or 10)
inline constexpr std::int16_t field_up = keys::scan_up;
inline constexpr std::int16_t field_down = keys::scan_down;
inline constexpr std::int16_t field_escape = keys::escape;

// Edits the field under the cursor in place on the screen; returns 0, 72, 80 or 27.
std::int16_t edit_field();

// Walks the fields of the list (ended by a column 0) and asks whether to save: 0 to save, 27 not
// to.
std::int16_t run_form(FieldList fields);

// As it stands at process start.
struct FormState {
    // The first two characters of the form's first field, taken each time that field is left.
    char file_prefix[3] = {'.', '.', '\0'};
};
extern FormState form_state;
// Puts the form state back as it is at process start.
void reset_form_state();

// The two characters of the prefix as they stand at the head of the file's name, in UTF-8 (the
// glyphs the applicant saw), into `out` (at least file_name_prefix_capacity bytes); the number
// of bytes. A character that cannot stand in a name as it is (a path or drive separator, a
// control value, a character some file system refuses) is written "_", and so is a leading ".",
// which would hide the file, or "-", which commands would take for an option.
inline constexpr std::size_t file_name_prefix_capacity = 2 * 3;
std::size_t file_name_prefix(const std::uint8_t prefix[2], char* out);

// Writes the screen's 2,000 characters to "<prefix>-<role name>.app"; false (with the error
// message on a cleared screen) when the file could not be written.
bool write_application_file(RoleIndex role);

}  // namespace telvo
