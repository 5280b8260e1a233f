#include "assets/roles.hpp"

#include <cstring>

#include "assets/images.hpp"
#include "console/console.hpp"

namespace telvo {

const RoleEntry role_table[role_count] = {
    {"Artist", 50, 9, &title_images[0], &form_images[0], artist_field_list},
    {"Lit", 24, 8, &title_images[1], &form_images[1], lit_field_list},
    {"Coder", 47, 8, &title_images[2], &form_images[2], coder_field_list},
    {"Musician", 65, 11, &title_images[3], &form_images[3], musician_field_list},
    {"Courier", 61, 8, &title_images[4], &form_images[4], courier_field_list},
    {"Distro", 51, 8, &title_images[5], &form_images[5], distro_field_list},
    {"Request", 65, 10, &title_images[6], &form_images[6], request_field_list},
    {"Exit", 33, 7, &title_images[7], nullptr, nullptr},
};

RoleAssets current_role_assets;
RoleIndex current_role = exit_role;

void reset_role_state() {
    current_role_assets = RoleAssets{};
    current_role = exit_role;
}

TitleRect title_rect(RoleIndex role) {
    const RoleEntry& entry = role_table[role];
    return layout::title_rect(entry.title_width, entry.title_height);
}

void select_role_assets(RoleIndex role) {
    if (role < 0 || role > exit_role) return;
    current_role_assets.title_image = role_table[role].title_image;
    if (role == exit_role) return;
    current_role_assets.form_image = role_table[role].form_image;
    current_role_assets.field_list = role_table[role].field_list;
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
