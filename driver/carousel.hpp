// The carousel's state: the role on show, the assets in use, and where the credits ticker
// stands; and the caption line on row 20 that names the role on show.
#pragma once

#include "assets/forms.hpp"
#include "assets/layout.hpp"
#include "assets/roles.hpp"
#include "console/cell.hpp"

namespace telvo {

struct RoleAssets {
    const CellImage* title_image = nullptr;
    const CellImage* form_image = nullptr;
    FieldList field_list = nullptr;
};

// As it stands at process start: the carousel on Exit, no assets, the ticker after its head.
struct CarouselState {
    RoleIndex role = exit_role;
    RoleAssets assets;
    int marquee_position = layout::ticker_head_length;  // in marquee_text (0-136)
};
extern CarouselState carousel;

// Roles 0-6 set all three assets; Exit only the title; any other value changes nothing.
void select_role_assets(RoleIndex role);

// Blanks the caption line (row 20, columns 25-56) and writes "first second" centred on column 40.
void show_caption(const char* first, const char* second);

}  // namespace telvo
