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

// What each field asks for, in the form's own words, in field list order (the same count as the
// role's field list): the labels a reader of the application files shows beside the values.
extern const char* const* const field_labels[7];

// A role's fields as they stand on rows 14-24: a field starts at its list entry and runs rightwards
// while the stored image holds a placeholder there.
int field_count(int role);
int field_length(int role, int index);

// What a cell of rows 14-24 is to the applicant: one of the form's own cells, which nothing
// changes, or a field cell, which holds what was typed or else the placeholder.
enum class FormCellRole : std::uint8_t { form_text, field };
FormCellRole form_cell_role(int role, int column, int row);

}  // namespace telvo
