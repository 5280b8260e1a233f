// The form images against the cell conventions the field editor reads: placeholders, end marks,
// and the attribute of every cell. Their text is compared with the golden screens (tests/golden).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "assets/forms.hpp"
#include "assets/layout.hpp"

namespace telvo {
namespace {

// A field as the forms define it: first cell (screen coordinates) and length.
struct FieldSpan {
    // Screen coordinates count from 1, so the span covers column to column + cells - 1: {13, 14,
    // 20} takes columns 13 to 32 of row 14.
    int column;
    int row;
    int cells;
};

// Entry order matters as much as position, because the list test compares entry i with entry i of
// the form's field list. The order is not plain row order: the walk goes down the left side to row
// 24 and then starts again at row 16.
constexpr FieldSpan artist_fields[] = {
    {13, 14, 20}, {13, 15, 20}, {13, 16, 20}, {13, 17, 20}, {13, 18, 20}, {16, 19, 17}, {16, 20, 17}, {16, 21, 17},
    {16, 22, 17}, {16, 23, 17}, {16, 24, 17}, {43, 16, 2},  {48, 16, 2},  {52, 16, 1},  {61, 16, 1},  {68, 16, 1},
    {43, 17, 2},  {48, 17, 2},  {52, 17, 28}, {43, 18, 2},  {48, 18, 2},  {52, 18, 28}, {43, 19, 2},  {48, 19, 2},
    {52, 19, 28}, {43, 20, 37}, {46, 22, 34}, {46, 23, 34}, {52, 24, 28},
};
constexpr FieldSpan lit_fields[] = {
    {13, 14, 20}, {13, 15, 20}, {13, 16, 20}, {13, 17, 20}, {13, 18, 20}, {16, 19, 17}, {16, 20, 17},
    {16, 21, 17}, {16, 22, 17}, {16, 23, 17}, {16, 24, 17}, {43, 16, 2},  {48, 16, 2},  {52, 16, 28},
    {43, 17, 2},  {48, 17, 2},  {52, 17, 28}, {43, 18, 2},  {48, 18, 2},  {52, 18, 28}, {43, 19, 37},
    {43, 20, 37}, {46, 22, 34}, {46, 23, 34}, {52, 24, 28},
};
// The two groups of short fields are walked one after the other, columns 43 and 48 down rows 16 to
// 18, then columns 59 to 68, whereas the musician table goes across each row before moving down.
constexpr FieldSpan coder_fields[] = {
    {13, 14, 20}, {13, 15, 20}, {13, 16, 20}, {13, 17, 20}, {13, 18, 20}, {16, 19, 17}, {16, 20, 17}, {16, 21, 17},
    {16, 22, 17}, {16, 23, 17}, {16, 24, 17}, {43, 16, 2},  {48, 16, 2},  {43, 17, 2},  {48, 17, 2},  {43, 18, 2},
    {48, 18, 2},  {59, 16, 2},  {64, 16, 2},  {59, 17, 2},  {64, 17, 2},  {68, 17, 12}, {59, 18, 2},  {64, 18, 2},
    {68, 18, 12}, {65, 20, 15}, {46, 22, 34}, {46, 23, 34}, {52, 24, 28},
};
constexpr FieldSpan musician_fields[] = {
    {13, 14, 20}, {13, 15, 20}, {13, 16, 20}, {13, 17, 20}, {13, 18, 20}, {16, 19, 17}, {16, 20, 17},
    {16, 21, 17}, {16, 22, 17}, {22, 23, 11}, {16, 24, 17}, {36, 16, 4},  {42, 16, 2},  {47, 16, 2},
    {51, 16, 4},  {57, 16, 2},  {62, 16, 2},  {66, 16, 4},  {72, 16, 2},  {77, 16, 2},  {36, 17, 4},
    {42, 17, 2},  {47, 17, 2},  {51, 17, 4},  {57, 17, 2},  {62, 17, 2},  {66, 17, 4},  {72, 17, 2},
    {77, 17, 2},  {36, 18, 4},  {42, 18, 2},  {47, 18, 2},  {51, 18, 4},  {57, 18, 2},  {62, 18, 2},
    {66, 18, 4},  {72, 18, 2},  {77, 18, 2},  {58, 20, 22}, {46, 22, 34}, {46, 23, 34}, {52, 24, 28},
};
// The last three spans end in column 80, for example 51 + 30 - 1 = 80, which makes them the cases
// for the wrap check and for EndMark::column_80.
constexpr FieldSpan courier_fields[] = {
    {13, 14, 20}, {13, 15, 20}, {13, 16, 20}, {13, 17, 20}, {13, 18, 20}, {16, 19, 17},
    {16, 20, 17}, {16, 21, 17}, {16, 22, 17}, {28, 23, 5},  {16, 24, 17}, {49, 15, 31},
    {35, 17, 45}, {35, 18, 45}, {35, 19, 45}, {44, 21, 37}, {44, 22, 37}, {51, 23, 30},
};
constexpr FieldSpan distro_fields[] = {
    {23, 14, 18}, {23, 15, 18}, {23, 16, 18}, {23, 17, 18}, {23, 18, 18}, {23, 19, 18}, {23, 20, 18}, {23, 21, 18},
    {27, 22, 44}, {27, 23, 44}, {27, 24, 44}, {44, 15, 26}, {44, 16, 26}, {44, 19, 26}, {44, 20, 26},
};
constexpr FieldSpan request_fields[] = {
    {22, 14, 18}, {22, 15, 18}, {22, 16, 18}, {22, 17, 18}, {22, 18, 18}, {22, 19, 18},
    {22, 20, 18}, {22, 21, 18}, {22, 22, 18}, {43, 15, 26}, {43, 16, 26}, {43, 18, 26},
    {43, 19, 26}, {43, 21, 26}, {43, 22, 26}, {55, 23, 15}, {28, 24, 42},
};

// Cells whose stored attribute is not the one their class gives.
struct Recoloured {
    // Index into form_cases and form_images, 0 to 6.
    int role;
    int column;
    int row;
    std::uint8_t attribute;
};
// Each entry is checked in both directions: the image must hold this attribute, and the class rule
// must give a different one. An entry that merely repeats the rule therefore fails.
constexpr Recoloured recoloured[] = {
    {2, 66, 14, 0x08}, {2, 36, 16, 0x0F}, {2, 53, 19, 0x0F}, {2, 41, 20, 0x07}, {3, 56, 20, 0x0F}, {3, 20, 23, 0x0F},
    {4, 40, 15, 0x0F}, {4, 65, 16, 0x08}, {6, 54, 23, 0x07}, {6, 78, 24, 0x0F}, {6, 79, 24, 0x0F}, {6, 80, 24, 0x0F},
};

struct FormCase {
    const char* name;
    const FieldSpan* fields;
    int field_count;  // entries in the table above
    // Written out by hand, unlike field_count, so that a row added to or dropped from a table does
    // not pass unnoticed.
    int listed_fields;
    // Sum of the cells of the table's spans. It is compared with the lengths measured in the image
    // and with a separate count of its placeholders.
    int field_cells;
};

// Takes the array by reference so that its size can be deduced. FormCase keeps just a pointer,
// from which the length could no longer be recovered.
template <std::size_t N>
constexpr int count_of(const FieldSpan (&)[N]) {
    return static_cast<int>(N);
}

// The position in this array is the role number, so the order has to match form_images and
// field_lists. The names become the suffixes of the test names.
const FormCase form_cases[7] = {
    {"Artist", artist_fields, count_of(artist_fields), 29, 438},
    {"Lit", lit_fields, count_of(lit_fields), 25, 468},
    {"Coder", coder_fields, count_of(coder_fields), 29, 361},
    {"Musician", musician_fields, count_of(musician_fields), 42, 386},
    {"Courier", courier_fields, count_of(courier_fields), 18, 460},
    {"Distro", distro_fields, count_of(distro_fields), 15, 380},
    {"Request", request_fields, count_of(request_fields), 17, 375},
};

// The cell at screen position (column, row) of a form laid on rows 14-24.
Cell cell_at(int role, int column, int row) { return form_images[role].at(column - 1, row - form_top_row); }
char character_at(int role, int column, int row) { return static_cast<char>(cell_at(role, column, row).character); }

// Both halves of the cell count: a "." in another attribute is ordinary text or typed input, not a
// placeholder.
bool is_placeholder(Cell c) {
    return c.character == layout::placeholder_character && c.attribute == layout::placeholder_attribute;
}

class FormLayoutTest : public ::testing::TestWithParam<int> {
protected:
    int role() const { return GetParam(); }
    const FormCase& form() const { return form_cases[role()]; }
    Cell cell(int column, int row) const { return cell_at(role(), column, row); }
};

// The rows' text is held once, in the form images; the golden screens of each form opened
// (tests/golden/form-*-open) show it, and those of each form filled show where every field lies.
TEST_P(FormLayoutTest, ImageIsOneFormWide) {
    EXPECT_EQ(form_images[role()].width, form_width);
    EXPECT_EQ(form_images[role()].height, form_height);
}

TEST_P(FormLayoutTest, EveryCellIsPrintableOnBlackWithoutBlink) {
    for (int row = form_top_row; row < form_top_row + form_height; ++row) {
        for (int column = 1; column <= form_width; ++column) {
            Cell c = cell(column, row);
            EXPECT_TRUE(c.character >= 0x20 && c.character <= 0x7E) << column << "," << row;
            // The high four bits of a text-mode attribute hold the background colour and the blink
            // bit, so zero means black and steady.
            EXPECT_EQ(c.attribute & 0xF0, 0) << column << "," << row;
        }
    }
}

TEST_P(FormLayoutTest, FieldListIsTheTableInOrderAndEndsWithZero) {
    // Stops here on a mismatch, since the loop and the end-mark check below both index by
    // field_count.
    ASSERT_EQ(form().field_count, form().listed_fields);
    FieldList list = field_lists[role()];
    for (int i = 0; i < form().field_count; ++i) {
        SCOPED_TRACE("field " + std::to_string(i + 1));
        EXPECT_EQ(list[i].column, form().fields[i].column);
        EXPECT_EQ(list[i].row, form().fields[i].row);
    }
    // The zero entry must come directly after the last field, because walks over the list stop at
    // column 0 and have no other count to go by.
    EXPECT_EQ(list[form().field_count].column, 0);
    EXPECT_EQ(list[form().field_count].row, 0);
}

// What the field editor sees: a field runs rightwards from its entry while the character is ".".
TEST_P(FormLayoutTest, FieldsAreRunsOfPlaceholdersCoveringEveryPlaceholderOnce) {
    // How many fields claim each cell. Columns are used as they stand, from 1, so index 0 stays
    // unused; rows are shifted to start at 0.
    int owners[form_height][form_width + 1] = {};
    int field_cells = 0;
    FieldList list = field_lists[role()];
    for (int i = 0; list[i].column != 0; ++i) {
        SCOPED_TRACE("field " + std::to_string(i + 1));
        int column = list[i].column;
        int row = list[i].row;
        // These four bounds are assertions because what follows reads the cell at column - 1 and
        // writes into owners; an entry outside the form would index past both.
        ASSERT_GE(row, form_top_row);
        ASSERT_LT(row, form_top_row + form_height);
        ASSERT_GT(column, 1);
        ASSERT_LE(column, form_width);
        EXPECT_TRUE(is_placeholder(cell(column, row)));
        // A "." to the left would mean that the entry points into the middle of a run instead of
        // at its first cell.
        EXPECT_NE(cell(column - 1, row).character, '.');
        int length = 0;
        // The run is measured by character alone, and the attribute is checked inside the loop. A
        // "." of another colour touching a field thus lengthens the run and is reported, where a
        // stricter loop condition would quietly stop at it.
        for (int c = column; c <= form_width && cell(c, row).character == '.'; ++c, ++length) {
            EXPECT_TRUE(is_placeholder(cell(c, row))) << "column " << c;
            ++owners[row - form_top_row][c];
        }
        // The list is walked to its own end mark and may be longer than the table, so the table is
        // read only within its count.
        if (i < form().field_count) {
            EXPECT_EQ(length, form().fields[i].cells);
        }
        field_cells += length;
        // The editor follows column 80 onto column 1 of the next row, which must not look free.
        if (column + length - 1 == form_width) {
            // The next row has to lie inside the form before its first cell is read. A field
            // starting at column 51 of row 23 with 30 cells ends at 80, so the cell examined is
            // column 1 of row 24.
            ASSERT_LT(row, form_top_row + form_height - 1);
            EXPECT_NE(cell(1, row + 1).character, '.');
        }
    }
    EXPECT_EQ(field_cells, form().field_cells);

    int placeholders = 0;
    for (int row = form_top_row; row < form_top_row + form_height; ++row) {
        for (int column = 1; column <= form_width; ++column) {
            int owner_count = owners[row - form_top_row][column];
            if (is_placeholder(cell(column, row))) {
                ++placeholders;
                // A count of 0 is a placeholder that no field reaches, and 2 or more means that
                // entries overlap.
                EXPECT_EQ(owner_count, 1) << column << "," << row;
            } else {
                EXPECT_EQ(owner_count, 0) << column << "," << row;
            }
        }
    }
    EXPECT_EQ(placeholders, form().field_cells);
}

enum class CellClass { placeholder, bracket, separator, colon, blank, text };

// A cell's class, worked out from the characters and the field table alone.
CellClass class_of(int role, int column, int row) {
    const FormCase& form = form_cases[role];
    // The table is asked before the character, so a "." outside the listed spans is classed as
    // text and its attribute is judged as such.
    for (int i = 0; i < form.field_count; ++i) {
        const FieldSpan& f = form.fields[i];
        if (f.row == row && column >= f.column && column < f.column + f.cells) return CellClass::placeholder;
    }
    const char c = character_at(role, column, row);
    if (c == '[' || c == ']') return CellClass::bracket;
    if (c == ':') return CellClass::colon;
    if (c == ' ') return CellClass::blank;
    // A hyphen separates only with a blank on both sides, as in ".. - .."; inside a word it is
    // text. The column limits keep both neighbour reads within the row.
    if (c == '-' && column > 1 && column < form_width && character_at(role, column - 1, row) == ' ' &&
        character_at(role, column + 1, row) == ' ')
        return CellClass::separator;
    return CellClass::text;
}

std::uint8_t class_attribute(int role, int column, int row) {
    switch (class_of(role, column, row)) {
    case CellClass::placeholder: return layout::placeholder_attribute;
    case CellClass::bracket: return layout::bracket_attribute;
    case CellClass::separator: return layout::separator_attribute;
    case CellClass::colon: return layout::colon_attribute;
    case CellClass::blank: return layout::blank_attribute;
    case CellClass::text: break;
    }
    // Count the cells of the word before this one; a "/" closes the word it stands in.
    int before = 0;
    // Walks left until the word begins: at the row's edge, at a cell of another class, or at a
    // "/". In "and/or" the "/" has three cells before it and still belongs to "and", while "o" has
    // none and starts afresh.
    for (int k = column - 1; k >= 1 && class_of(role, k, row) == CellClass::text && character_at(role, k, row) != '/';
         --k)
        ++before;
    // A word has one attribute for its first cell, one for its second and one shared by the rest,
    // so counts above 2 use the last entry.
    return layout::word_attributes[before < 2 ? before : 2];
}

TEST_P(FormLayoutTest, AttributesFollowTheCellClassesSaveTheRecolouredCells) {
    std::set<std::pair<int, int>> departures;
    for (const Recoloured& r : recoloured) {
        if (r.role != role()) continue;
        departures.insert({r.column, r.row});
        // Proves that the entry is a real departure; otherwise the skip below would hide a cell
        // that follows the rule.
        EXPECT_NE(class_attribute(role(), r.column, r.row), r.attribute) << r.column << "," << r.row;
        EXPECT_EQ(cell(r.column, r.row).attribute, r.attribute) << r.column << "," << r.row;
    }
    for (int row = form_top_row; row < form_top_row + form_height; ++row) {
        for (int column = 1; column <= form_width; ++column) {
            if (departures.count({column, row}) != 0) continue;
            EXPECT_EQ(cell(column, row).attribute, class_attribute(role(), column, row))
                << "'" << character_at(role(), column, row) << "' at " << column << "," << row;
        }
    }
}

// The upper bound is excluded, giving roles 0 to 6.
INSTANTIATE_TEST_SUITE_P(AllForms, FormLayoutTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& param) { return form_cases[param.param].name; });

enum class EndMark { recognised, blank_then_text, column_80 };

// Classifies a field's ending by the tests the field editor applies after its last cell.
EndMark end_mark(int role, int column, int row) {
    // Finds the last cell by character alone, in the same way as the run test above.
    int last = column;
    while (last < form_width && cell_at(role, last + 1, row).character == '.') ++last;
    // Decided first, because there is no cell to the right of column 80 to look at.
    if (last == form_width) return EndMark::column_80;
    Cell after = cell_at(role, last + 1, row);
    if (after.character == ']') return EndMark::recognised;
    if (after.character == ' ' && after.attribute == 0x01) {
        // The second cell past the field can fall off the row: with last at 79, last + 2 is 81,
        // and column 1 of the next row is read instead.
        Cell next = last + 2 <= form_width ? cell_at(role, last + 2, row) : cell_at(role, 1, row + 1);
        char c = static_cast<char>(next.character);
        // A blank needs a second sign after it. In ".. - .." the blank is followed by "-" and is
        // recognised; in "_____ Qbasic" it is followed by "Q" and is not.
        if (c == ' ' || c == '[' || c == '-') return EndMark::recognised;
    }
    // Also reached when the cell after the field is neither "]" nor a blank, or is a blank in an
    // attribute other than 0x01.
    return EndMark::blank_then_text;
}

TEST(FormEndMarks, OnlyTheKnownElevenFieldsEndUnrecognised) {
    // Role, field number (1-based), how it ends.
    const std::set<std::tuple<int, int, EndMark>> expected = {
        {2, 13, EndMark::blank_then_text}, {2, 15, EndMark::blank_then_text}, {4, 1, EndMark::blank_then_text},
        {4, 2, EndMark::blank_then_text},  {4, 3, EndMark::blank_then_text},  {4, 8, EndMark::blank_then_text},
        {4, 9, EndMark::blank_then_text},  {4, 10, EndMark::blank_then_text}, {4, 16, EndMark::column_80},
        {4, 17, EndMark::column_80},       {4, 18, EndMark::column_80},
    };
    std::set<std::tuple<int, int, EndMark>> found;
    int entries = 0;
    for (int role = 0; role < 7; ++role) {
        for (int i = 0; field_lists[role][i].column != 0; ++i, ++entries) {
            EndMark mark = end_mark(role, field_lists[role][i].column, field_lists[role][i].row);
            // Fields are numbered from 1 in the expected set, hence i + 1.
            if (mark != EndMark::recognised) found.insert({role, i + 1, mark});
        }
    }
    // Comparing whole sets catches a listed field that has become recognised as well as a new one
    // that is not.
    EXPECT_EQ(found, expected);
    // The seven tables together: 29 + 25 + 29 + 42 + 18 + 15 + 17 = 175. Without this, a list that
    // ended early could drop recognised fields unseen.
    EXPECT_EQ(entries, 175);
}

}  // namespace
}  // namespace telvo
