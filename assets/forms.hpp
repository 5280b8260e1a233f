// The seven application forms: 80 x 11 cell images shown on rows 14-24, and the field lists that
// say where each field begins, in the order the form walk visits them.
#pragma once

#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

// A field's first cell, 1-based screen coordinates. A list ends with the entry whose column is 0.
struct FieldPosition {
    std::uint8_t column;
    std::uint8_t row;
};
using FieldList = const FieldPosition*;

inline constexpr int form_width = 80;
inline constexpr int form_height = 11;
inline constexpr int form_top_row = 14;

// Indexed by role 0-6: Artist, Lit, Coder, Musician, Courier, Distro, Request.
extern const CellImage form_images[7];

extern const FieldPosition artist_field_list[];
extern const FieldPosition lit_field_list[];
extern const FieldPosition coder_field_list[];
extern const FieldPosition musician_field_list[];
extern const FieldPosition courier_field_list[];
extern const FieldPosition distro_field_list[];
extern const FieldPosition request_field_list[];
inline constexpr FieldList field_lists[7] = {artist_field_list,   lit_field_list,     coder_field_list,
                                             musician_field_list, courier_field_list, distro_field_list,
                                             request_field_list};

}  // namespace telvo
