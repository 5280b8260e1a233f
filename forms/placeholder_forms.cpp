// Stand-ins until the field editor and the form walk land: a form is left at once, unsaved.
#include "forms/forms.hpp"

namespace telvo {
char file_prefix[3] = {'.', '.', '\0'};
std::int16_t edit_field() { return field_escape; }
std::int16_t run_form() { return field_escape; }
bool write_application_file() { return true; }
}  // namespace telvo
