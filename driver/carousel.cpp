#include "driver/carousel.hpp"

#include <cstring>

#include "console/console.hpp"

namespace telvo {

CarouselState carousel;

void select_role_assets(RoleIndex role) {
    if (role < 0 || role > exit_role) return;
    carousel.assets.title_image = role_table[role].title_image;
    if (role == exit_role) return;
    carousel.assets.form_image = role_table[role].form_image;
    carousel.assets.field_list = role_table[role].field_list;
}

void show_caption(const char* first, const char* second) {
    using namespace layout;
    static_assert(caption_last_column - caption_first_column + 1 == 32, "the blanks below fill the caption line");
    set_cursor_pos(caption_first_column, caption_row);
    write_text("                                ");
    const int n = static_cast<int>(std::strlen(first) + std::strlen(second));
    set_cursor_pos(caption_centre_column - n / 2, caption_row);
    write_text("%s %s", first, second);
}

}  // namespace telvo
