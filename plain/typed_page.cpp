// The page the typed answers make: see typed_page.hpp.
#include "plain/typed_page.hpp"

#include <cstdint>

#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"

namespace telvo::plain {

std::uint8_t TypedPageHost::read_key(const Frame&) {
    // The walk asks for no key past the queue; Escape would leave it without saving.
    return next_ < count_ ? keys_[next_++] : keys::escape;
}

namespace {

// The page while the role's form is open, as the screen program leaves it once the form has slid
// in: the role's title on a blank band, the blank prompt row, the form on rows 14-24 and, on row
// 25, the main frame's first row, which the slide pushes down there.
void show_page(RoleIndex role) {
    set_text_colour(7);
    clear_screen();
    const TitleRect rect = title_rect(role);
    put_cells(rect.left, rect.top, rect.right, rect.bottom, role_table[role].title_image->cells);
    put_cells(1, 25, 80, 25, main_frame.cells);
    put_cells(1, 14, 80, 24, role_table[role].form_image->cells);
}

}  // namespace

bool type_application(TypedPageHost& host, RoleIndex role, const Answer* answers, int count) {
    show_page(role);
    host.clear_keys();
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < answers[i].length; ++c) host.queue(answers[i].text[c]);
        host.queue(keys::enter);
    }
    host.queue('y');
    if (run_form(role_table[role].field_list) != field_next) return false;
    return write_application_file(role);
}

}  // namespace telvo::plain
