// The role catalogue: each role's name, title art, form and field list, and where its title
// stands.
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
    const CellImage* title_image;
    const CellImage* form_image;  // none for Exit
    FieldList field_list;  // none for Exit
};
extern const RoleEntry role_table[role_count];

// Where a role's title stands: the rule of assets/layout.hpp for the size of its art.
using layout::TitleRect;
TitleRect title_rect(RoleIndex role);

}  // namespace telvo
