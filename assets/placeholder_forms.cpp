// Stand-ins until the form images are built from their text rows: blank forms with one field.
#include "assets/forms.hpp"

namespace telvo {
namespace {
struct BlankForm {
    Cell cells[form_width * form_height];
    constexpr BlankForm() : cells{} {
        for (auto& c : cells) c = Cell{0x20, 0x01};
    }
};
constexpr BlankForm blank_form;
}  // namespace
const CellImage form_images[7] = {
    {blank_form.cells, 80, 11}, {blank_form.cells, 80, 11}, {blank_form.cells, 80, 11}, {blank_form.cells, 80, 11},
    {blank_form.cells, 80, 11}, {blank_form.cells, 80, 11}, {blank_form.cells, 80, 11},
};
const FieldPosition artist_field_list[] = {{13, 14}, {0, 0}};
const FieldPosition lit_field_list[] = {{13, 14}, {0, 0}};
const FieldPosition coder_field_list[] = {{13, 14}, {0, 0}};
const FieldPosition musician_field_list[] = {{13, 14}, {0, 0}};
const FieldPosition courier_field_list[] = {{13, 14}, {0, 0}};
const FieldPosition distro_field_list[] = {{23, 14}, {0, 0}};
const FieldPosition request_field_list[] = {{22, 14}, {0, 0}};
}  // namespace telvo
