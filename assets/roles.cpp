#include "assets/roles.hpp"

#include "assets/images.hpp"

namespace telvo {

const RoleEntry role_table[role_count] = {
    {"Artist", &title_images[0], &form_images[0], artist_field_list},
    {"Lit", &title_images[1], &form_images[1], lit_field_list},
    {"Coder", &title_images[2], &form_images[2], coder_field_list},
    {"Musician", &title_images[3], &form_images[3], musician_field_list},
    {"Courier", &title_images[4], &form_images[4], courier_field_list},
    {"Distro", &title_images[5], &form_images[5], distro_field_list},
    {"Request", &title_images[6], &form_images[6], request_field_list},
    {"Exit", &title_images[7], nullptr, nullptr},
};

TitleRect title_rect(RoleIndex role) {
    const CellImage& title = *role_table[role].title_image;
    return layout::title_rect(title.width, title.height);
}

}  // namespace telvo
