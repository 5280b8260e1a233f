// The form walk: the fields of the current role in the order of its field list, forward with
// Enter and Down, back with Up, and at the end the question whether to save.
#include <cstdint>

#include "assets/forms.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"

namespace telvo {

FormState form_state;

void reset_form_state() { form_state = FormState{}; }

namespace {

constexpr int prompt_column = 23;
constexpr int prompt_row = 13;
constexpr const char save_prompt[] = "Save this application? (Y/N/ESC) ";
constexpr const char prompt_blanks[] = "                                 ";
static_assert(sizeof save_prompt == sizeof prompt_blanks);

enum class Answer { save, discard, back };

Answer ask_save() {
    for (;;) {
        set_cursor_pos(prompt_column, prompt_row);
        set_text_colour(15);
        write_text(save_prompt);
        const std::uint8_t key = read_key();
        // An extended key is taken whole, so that its scan code is never read as an answer.
        if (key == keys::extended) read_key();
        set_cursor_pos(prompt_column, prompt_row);
        write_text(prompt_blanks);
        if (key == keys::extended) continue;
        if (to_lower(key) == 'n') return Answer::discard;
        if (to_lower(key) == 'y') return Answer::save;
        if (key == keys::escape) return Answer::back;
    }
}

}  // namespace

std::int16_t run_form(const FieldList fields) {
    set_cursor_shape(cursor_normal);
    std::int16_t i = 0;
    for (;;) {
        if (fields[i].column == 0) {
            const Answer answer = ask_save();
            if (answer != Answer::back) {
                set_cursor_shape(cursor_none);
                return answer == Answer::save ? field_next : field_escape;
            }
            // Back to the last field; a list without fields has none, and the question stands.
            if (i == 0) continue;
            --i;
        }
        set_cursor_pos(fields[i].column, fields[i].row);
        const std::int16_t r = edit_field();
        if (i == 0) {
            // Read where the field begins, not at the cursor, and whatever key left it.
            form_state.file_prefix[0] = static_cast<char>(screen_cell(fields[0].column, fields[0].row).character);
            form_state.file_prefix[1] = static_cast<char>(screen_cell(fields[0].column + 1, fields[0].row).character);
            form_state.file_prefix[2] = '\0';
        }
        if (r == field_next || r == field_down) ++i;
        if (r == field_up && i >= 1) --i;
        if (r == field_escape) {
            set_cursor_shape(cursor_none);
            return field_escape;
        }
    }
}

}  // namespace telvo
