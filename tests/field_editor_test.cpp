// The field editor on fixture rows, one per kind of field end: each row is written in the cell
// classes of the form images, with "_" marking the cells of the field under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "assets/forms.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"
#include "support/form_fixtures.hpp"

namespace telvo {
namespace {

using testing::cell_of;
using testing::ScreenCells;
using testing::operator+=;
using testing::first_difference;
using testing::placeholder_cell;
using testing::script;
using testing::snapshot;
using testing::text_keys;
using testing::typed_attribute;
using Keys = std::vector<std::uint8_t>;

struct FieldKind {
    const char* name;
    int row;
    std::string text;  // "_" marks the field under test
};

const FieldKind field_kinds[] = {
    {"OneCellBox", 16, "Ansi  : .. - .. [_]phont [.]pix [.]animation"},
    {"RangeBeforeSeparator", 16, "Ansi  : __ - .. [.]phont"},
    {"RangeBeforeBracket", 16, "Ansi  : .. - __ [.]phont"},
    {"Bracketed", 17, "Other : [_____]"},
    {"BlankThenBlank", 15, "Handle    : _____  Rate Yourself 10 being greatest."},
    {"BlankThenText", 15, "Handle    : _____ Are you willing to call long distance"},
    {"BlankThenTextThenField", 16, "C++   : .. - _____ Qbasic: .. - .."},
    {"EndsInColumn80", 21, std::string(65, ' ') + "Why You : _____"},
};

void PrintTo(const FieldKind& kind, std::ostream* out) { *out << kind.name; }

class FieldEditorTest : public ::testing::TestWithParam<FieldKind> {
protected:
    void SetUp() override { reset(); }

    // A fresh screen with the fixture rows; the key script goes on where it stood.
    void reset() {
        console_init(host);
        const FieldKind& kind = GetParam();
        std::string shown = kind.text;
        std::replace(shown.begin(), shown.end(), '_', '.');
        // Rows around the field show whether anything outside it is touched.
        testing::put_form_row(kind.row - 1, "Above : .......... text");
        testing::put_form_row(kind.row, shown);
        testing::put_form_row(kind.row + 1, "Below : .......... text");
        start = static_cast<int>(kind.text.find('_')) + 1;
        length = static_cast<int>(std::count(kind.text.begin(), kind.text.end(), '_'));
        last = start + length - 1;
        before = snapshot();
    }

    // One visit of the field, the cursor put on its first cell as the form walk does.
    std::int16_t visit(const Keys& keys) {
        script(host, keys);
        set_cursor_pos(start, GetParam().row);
        return edit_field();
    }

    // The screen as it was, with `text` typed into the field from its first cell.
    ScreenCells with_text(const std::string& text) const {
        ScreenCells cells = before;
        for (std::size_t k = 0; k < text.size(); ++k)
            cell_of(cells, start + static_cast<int>(k), GetParam().row) =
                Cell{static_cast<std::uint8_t>(text[k]), typed_attribute};
        return cells;
    }

    HeadlessHost host;
    int start = 0;
    int length = 0;
    int last = 0;
    ScreenCells before{};
};

TEST_P(FieldEditorTest, UntouchedFieldKeepsTheCursorOnItsFirstCell) {
    for (const std::uint8_t enter : {std::uint8_t{13}, std::uint8_t{10}}) {
        reset();
        EXPECT_EQ(visit({enter}), field_next);
        EXPECT_EQ(cursor_col(), start);
        EXPECT_EQ(cursor_row(), GetParam().row);
        EXPECT_EQ(first_difference(snapshot(), before), "");
    }
}

TEST_P(FieldEditorTest, LeavingKeysGiveTheirResults) {
    const struct {
        Keys keys;
        std::int16_t result;
    } cases[] = {{{13}, field_next},
                 {{10}, field_next},
                 {{27}, field_escape},
                 {{keys::extended, keys::scan_up}, field_up},
                 {{keys::extended, keys::scan_down}, field_down}};
    for (const auto& c : cases) {
        reset();
        Keys keys = text_keys("q");
        keys += c.keys;
        EXPECT_EQ(visit(keys), c.result);
        EXPECT_EQ(first_difference(snapshot(), with_text("q")), "");
    }
}

TEST_P(FieldEditorTest, TypingPastTheEndOverwritesTheLastCell) {
    const std::string typed = testing::field_text(1, length + 2);
    Keys keys = text_keys(typed);
    keys.push_back(13);
    EXPECT_EQ(visit(keys), field_next);
    std::string shown = typed.substr(0, static_cast<std::size_t>(length - 1));
    shown.push_back(typed.back());
    EXPECT_EQ(first_difference(snapshot(), with_text(shown)), "");
    EXPECT_EQ(cursor_col(), last);
}

TEST_P(FieldEditorTest, ReentryStandsAfterTheTextTypedBefore) {
    // The field as the only one of a form: Up on it and Escape at the prompt both come back to
    // it. A part-filled field continues after its text, a full one on its last cell, so what is
    // typed on each visit reads on as if typed in one go.
    for (const int filled : {length / 2, length}) {
        if (filled == 0) continue;
        SCOPED_TRACE("filled " + std::to_string(filled));
        reset();
        const FieldPosition only_field[] = {
            {static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(GetParam().row)}, {0, 0}};
        const std::string typed = testing::field_text(2, filled);
        Keys keys = text_keys(typed);
        keys += Keys{keys::extended, keys::scan_up};
        keys += text_keys("#\r\x1b$\rn");
        script(host, keys);
        EXPECT_EQ(run_form(only_field), field_escape);

        std::string shown;
        for (const char c : typed + "#$") {
            if (static_cast<int>(shown.size()) == length) shown.pop_back();
            shown.push_back(c);
        }
        ScreenCells want = with_text(shown);
        for (int column = 23; column <= 55; ++column) cell_of(want, column, 13) = Cell{' ', text_attribute()};
        EXPECT_EQ(first_difference(snapshot(), want), "");
    }
}

TEST_P(FieldEditorTest, BackspaceEmptiesAFullFieldFromItsLastCell) {
    const std::string full = testing::field_text(3, length);
    Keys fill = text_keys(full);
    fill.push_back(13);
    visit(fill);

    host.record_frames(true);
    Keys erase(static_cast<std::size_t>(length + 1), 8);
    erase.push_back(13);
    visit(erase);
    // read_key shows the screen before each key: frame k is the field after k Backspaces.
    const auto& frames = host.frames();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(length + 2));
    for (int k = 0; k <= length + 1; ++k) {
        const RecordedFrame& frame = frames[static_cast<std::size_t>(k)];
        // A one-cell field is never erased: its cursor stands where the step count is 0.
        const int erased = length == 1 ? 0 : std::min(k, length);
        const int cursor = length == 1 ? start : start + length - std::max(erased, 1);
        EXPECT_EQ(frame.cursor_column, cursor) << "after " << k << " Backspaces";
        ScreenCells want = with_text(full.substr(0, static_cast<std::size_t>(length - erased)));
        EXPECT_EQ(first_difference(testing::frame_cells(frame), want), "") << "after " << k << " Backspaces";
    }
}

TEST_P(FieldEditorTest, MovementAndFunctionKeysChangeNothing) {
    // Left, Right, Home, End, Delete, Insert, Page Up/Down, F1-F12, and extended keys whose scan
    // codes equal Backspace, Enter and Escape.
    const std::uint8_t scans[] = {75, 77, 71, 79, 83, 82, 73,  81,  59, 60, 61, 62,
                                  63, 64, 65, 66, 67, 68, 133, 134, 8,  13, 27};
    const int filled = std::max(1, length / 2);
    const std::string typed = testing::field_text(4, filled);
    Keys keys = text_keys(typed);
    for (const std::uint8_t scan : scans) keys += Keys{0, scan};
    keys += Keys{'#', 13};
    EXPECT_EQ(visit(keys), field_next);
    std::string shown = typed;
    if (filled < length) {
        shown.push_back('#');
    } else {
        shown.back() = '#';
    }
    EXPECT_EQ(first_difference(snapshot(), with_text(shown)), "");
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfFieldEnd, FieldEditorTest, ::testing::ValuesIn(field_kinds),
                         [](const ::testing::TestParamInfo<FieldKind>& kind) { return kind.param.name; });

class FieldEditorCellsTest : public ::testing::Test {
protected:
    void SetUp() override { console_init(host); }
    HeadlessHost host;
};

TEST_F(FieldEditorCellsTest, ControlValuesAreTypedAsCharacters) {
    Keys values;
    for (int v = 1; v < 32; ++v)
        if (v != 8 && v != 10 && v != 13 && v != 27) values.push_back(static_cast<std::uint8_t>(v));
    values += Keys{127, 255};
    testing::put_form_row(17, "Other : [" + std::string(values.size(), '.') + "]");
    Keys keys = values;
    keys.push_back(13);
    script(host, keys);
    set_cursor_pos(10, 17);
    EXPECT_EQ(edit_field(), field_next);
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(screen_cell(10 + static_cast<int>(k), 17), (Cell{values[k], typed_attribute}))
            << "value " << int{values[k]};
    EXPECT_EQ(screen_cell(10 + static_cast<int>(values.size()), 17).character, ']');
}

TEST_F(FieldEditorCellsTest, TypedBlanksAndPeriodsAreNotTheFormsOwn) {
    testing::put_form_row(14, "Handle    : .....  Rate");
    // A typed blank does not end the field on the next visit; the cursor goes past it.
    script(host, text_keys("a b\r\r"));
    set_cursor_pos(13, 14);
    edit_field();
    set_cursor_pos(13, 14);
    edit_field();
    EXPECT_EQ(cursor_col(), 16);

    // A typed "." is not a placeholder, yet counts as a free cell: on a full field ending in one,
    // Backspace erases the cell to its left and leaves the "." standing.
    testing::put_form_row(14, "Handle    : .....  Rate");
    script(host, text_keys("abcd.\r\b\r"));
    set_cursor_pos(13, 14);
    edit_field();
    set_cursor_pos(13, 14);
    edit_field();
    EXPECT_EQ(cursor_col(), 16);
    EXPECT_EQ(screen_cell(16, 14), placeholder_cell);
    EXPECT_EQ(screen_cell(17, 14), (Cell{'.', typed_attribute}));
    EXPECT_EQ(screen_cell(15, 14), (Cell{'c', typed_attribute}));
}

}  // namespace
}  // namespace telvo
