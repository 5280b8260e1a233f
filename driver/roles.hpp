// The role catalogue: each role's name, title art, form and field list, the assets in use, and
// the caption line on row 20 that names the role on show.
#pragma once

#include <cstdint>

#include "assets/forms.hpp"
#include "console/cell.hpp"

namespace telvo {

// 0 Artist, 1 Lit, 2 Coder, 3 Musician, 4 Courier, 5 Distro, 6 Request, 7 Exit.
using RoleIndex = std::int16_t;
inline constexpr RoleIndex exit_role = 7;
inline constexpr int role_count = 8;

struct RoleEntry {
    char name[9];
    std::uint8_t title_width;
    std::uint8_t title_height;
    const CellImage* title_image;
    const CellImage* form_image;  // none for Exit
    FieldList field_list;         // none for Exit
};
extern const RoleEntry role_table[role_count];

struct RoleAssets {
    const CellImage* title_image = nullptr;
    const CellImage* form_image = nullptr;
    FieldList field_list = nullptr;
};
extern RoleAssets current_role_assets;

// The role the carousel shows; starts on Exit.
extern RoleIndex current_role;

// Where a role's title stands: bottom row on row 11, centred on column 40.
struct TitleRect {
    int left;
    int top;
    int right;
    int bottom;
};
TitleRect title_rect(RoleIndex role);

// Roles 0-6 set all three assets; Exit only the title; any other value changes nothing.
void select_role_assets(RoleIndex role);

// Blanks columns 25-56 of row 20 and writes "first second" centred on column 40.
void show_caption(const char* first, const char* second);

}  // namespace telvo
