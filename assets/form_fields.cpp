// Where each field of the seven forms runs, and which cells of a form are fields: what a reader
// of the application files needs beside the form images and the field lists.

#include "assets/forms.hpp"
#include "assets/layout.hpp"

namespace telvo {
namespace {

// Fields in order of the list; at most 42 (Musician) a form.
struct FieldExtents {
    int count;
    int length[48];
    bool field_cell[form_height][form_width];
};

FieldExtents extents_of(int role) {
    FieldExtents extents{};
    const CellImage& image = form_images[role];
    for (const FieldPosition* field = field_lists[role]; field->column != 0; ++field) {
        const int row0 = field->row - form_top_row;
        int length = 0;
        for (int c = field->column - 1; c < form_width; ++c) {
            const Cell cell = image.at(c, row0);
            if (cell.character != layout::placeholder_character || cell.attribute != layout::placeholder_attribute)
                break;
            extents.field_cell[row0][c] = true;
            ++length;
        }
        extents.length[extents.count++] = length;
    }
    return extents;
}

const FieldExtents& extents(int role) {
    static const FieldExtents all[7] = {extents_of(0), extents_of(1), extents_of(2), extents_of(3),
                                        extents_of(4), extents_of(5), extents_of(6)};
    return all[role];
}

}  // namespace

int field_count(int role) { return extents(role).count; }

int field_length(int role, int index) { return extents(role).length[index]; }

FormCellRole form_cell_role(int role, int column, int row) {
    return extents(role).field_cell[row - form_top_row][column - 1] ? FormCellRole::field : FormCellRole::form_text;
}

}  // namespace telvo
