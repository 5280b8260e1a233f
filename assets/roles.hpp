// The role catalogue: each role's name, title art, form and field list, the assets in use, and
// the caption line on row 20 that names the role on show.
#pragma once

#include <cstdint>

#include "assets/forms.hpp"
#include "assets/layout.hpp"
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
    FieldList field_list;  // none for Exit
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

// Puts the role state (current_role, current_role_assets) back as it is at process start.
void reset_role_state();

// Where a role's title stands (the rule of assets/layout.hpp for its size).
using layout::TitleRect;
TitleRect title_rect(RoleIndex role);

// Roles 0-6 set all three assets; Exit only the title; any other value changes nothing.
void select_role_assets(RoleIndex role);

// Blanks the caption line (row 20, columns 25-56) and writes "first second" centred on column 40.
void show_caption(const char* first, const char* second);

}  // namespace telvo
