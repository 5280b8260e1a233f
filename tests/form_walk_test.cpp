// The form walk: order of visits, the save prompt and its answers, and the file prefix; first on
// a small fixture form, then on every real form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"
#include "support/form_fixtures.hpp"

namespace telvo {
namespace {

using testing::cell_of;
using testing::first_difference;
using testing::ScreenCells;
using testing::operator+=;
using testing::script;
using testing::snapshot;
using testing::text_keys;
using testing::typed_attribute;
using Keys = std::vector<std::uint8_t>;

const Keys up{keys::extended, keys::scan_up};
const Keys down{keys::extended, keys::scan_down};
const std::string save_prompt = "Save this application? (Y/N/ESC) ";

std::string row_text(int row) {
    std::string text;
    for (int column = 1; column <= screen_columns; ++column)
        text.push_back(static_cast<char>(screen_cell(column, row).character));
    return text;
}

std::string field_chars(int column, int row, int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(screen_cell(column + k, row).character));
    return text;
}

// Three fields: a five-cell handle, a three-cell bracketed field and a two-cell range field.
const FieldPosition fixture_fields[] = {{13, 14}, {10, 15}, {9, 16}, {0, 0}};

class FormWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_init(host);
        testing::put_form_row(14, "Handle    : .....  Rate");
        testing::put_form_row(15, "Other : [...]");
        testing::put_form_row(16, "Ansi  : .. - .. [.]");
        set_text_colour(15);
        set_cursor_shape(cursor_none);
        form_state.file_prefix[0] = form_state.file_prefix[1] = 'z';
    }

    std::int16_t walk(const Keys& keys, FieldList fields = fixture_fields) {
        script(host, keys);
        return run_form(fields);
    }

    // Form walks end as the driver expects them to.
    void expect_closed() {
        EXPECT_EQ(row_text(13), std::string(80, ' '));
        EXPECT_FALSE(console_frame().cursor_visible);
        EXPECT_EQ(text_attribute() & 0x0F, 15);
    }

    HeadlessHost host;
};

TEST_F(FormWalkTest, PromptStandsOnRow13WithTheCursorAfterIt) {
    host.record_frames(true);
    EXPECT_EQ(walk(text_keys("\r\r\ry")), field_next);
    const RecordedFrame& asking = host.frames().back();
    EXPECT_EQ(asking.text(13), std::string(22, ' ') + save_prompt + std::string(25, ' '));
    EXPECT_EQ(asking.cell(23, 13).attribute & 0x0F, 15);
    EXPECT_EQ(asking.cursor_column, 56);
    EXPECT_EQ(asking.cursor_row, 13);
    EXPECT_TRUE(asking.cursor_visible);
    expect_closed();
}

TEST_F(FormWalkTest, AnswersAtThePrompt) {
    // Extended keys whose scan codes equal "y", "Y", "n", "N" and Escape, and those of the Y, N
    // and Escape keys themselves, are all ignored like any other key.
    Keys extended;
    for (const int scan : {121, 89, 110, 78, 27, 21, 49, 1}) extended += Keys{0, static_cast<std::uint8_t>(scan)};
    extended += text_keys("N");
    const struct {
        const char* name;
        Keys answer;
        std::int16_t result;
        const char* last_field;
    } cases[] = {
        {"y", text_keys("y"), field_next, ".."},
        {"Y", text_keys("Y"), field_next, ".."},
        {"n", text_keys("n"), field_escape, ".."},
        {"N", text_keys("N"), field_escape, ".."},
        {"other keys", text_keys("\r\n \t5qaZ?\by"), field_next, ".."},
        {"extended keys", extended, field_escape, ".."},
        {"Escape back to the last field", text_keys("\x1bZ\rY"), field_next, "Z."},
    };
    for (const auto& c : cases) {
        SetUp();
        Keys keys = text_keys("\r\r\r");
        keys += c.answer;
        EXPECT_EQ(walk(keys), c.result) << c.name;
        EXPECT_EQ(host.keys_left(), 0U) << c.name;
        EXPECT_EQ(field_chars(9, 16, 2), c.last_field) << c.name;
        expect_closed();
    }
}

TEST_F(FormWalkTest, EscapeAtThePromptAndBackShowsThePromptAgain) {
    host.record_frames(true);
    EXPECT_EQ(walk(text_keys("\r\r\r\x1b\rn")), field_escape);
    // Frames: one per key read. The prompt is erased while the last field is edited again.
    const auto& frames = host.frames();
    ASSERT_EQ(frames.size(), 6U);
    EXPECT_EQ(frames[3].text(13, 23, 55), save_prompt);
    EXPECT_EQ(frames[4].text(13), std::string(80, ' '));
    EXPECT_EQ(frames[4].cursor_column, 9);
    EXPECT_EQ(frames[4].cursor_row, 16);
    EXPECT_EQ(frames[5].text(13, 23, 55), save_prompt);
    expect_closed();
}

TEST_F(FormWalkTest, UpAndDownMoveBetweenFields) {
    Keys keys = text_keys("a");
    keys += up;  // on the first field: the first field again, after its text
    keys += text_keys("b");
    keys += down;
    keys += text_keys("c\r");
    keys += up;
    keys += text_keys("d\r\rn");
    EXPECT_EQ(walk(keys), field_escape);
    EXPECT_EQ(field_chars(13, 14, 5), "ab...");
    EXPECT_EQ(field_chars(10, 15, 3), "cd.");
    EXPECT_EQ(field_chars(9, 16, 2), "..");
    expect_closed();
}

TEST_F(FormWalkTest, EscapeInAFieldEndsTheFormAtOnce) {
    for (int field = 0; field < 3; ++field) {
        SetUp();
        host.record_frames(true);
        const std::size_t first_frame = host.frames().size();
        Keys keys(static_cast<std::size_t>(field), 13);
        keys += text_keys("x\x1by");
        EXPECT_EQ(walk(keys), field_escape) << "field " << field;
        EXPECT_EQ(host.keys_left(), 1U) << "field " << field;
        for (std::size_t f = first_frame; f < host.frames().size(); ++f)
            EXPECT_EQ(host.frames()[f].text(13), std::string(80, ' ')) << "field " << field;
        expect_closed();
        read_key();  // the key the form left, so that the next case starts on an empty queue
    }
}

TEST_F(FormWalkTest, FilePrefixFollowsTheFirstField) {
    Keys changed = text_keys("Ab\r");
    changed += up;
    changed += text_keys("\b\bCd\r\r\rn");
    const struct {
        const char* name;
        Keys keys;
        const char* prefix;
    } cases[] = {
        {"untouched", text_keys("\r\r\ry"), ".."},       {"one character", text_keys("a\r\r\ry"), "a."},
        {"full field", text_keys("Hello\r\r\rn"), "He"}, {"changed on a later visit", changed, "Cd"},
        {"left with Escape", text_keys("Xy\x1b"), "Xy"},
    };
    for (const auto& c : cases) {
        SetUp();
        walk(c.keys);
        EXPECT_STREQ(form_state.file_prefix, c.prefix) << c.name;
    }
}

TEST_F(FormWalkTest, AListWithoutFieldsAsksAtOnceAndEscapeLeavesTheQuestionStanding) {
    // The empty list follows a field in memory, so that a step back before its start edits that
    // field where it can be seen, instead of reading whatever lies there.
    static const FieldPosition field_then_end[] = {{13, 14}, {0, 0}};
    host.record_frames(true);
    EXPECT_EQ(walk(text_keys("\x1bxY"), &field_then_end[1]), field_next);
    EXPECT_EQ(host.keys_left(), 0U);
    EXPECT_EQ(field_chars(13, 14, 5), ".....");
    for (const RecordedFrame& frame : host.frames()) EXPECT_EQ(frame.text(13, 23, 55), save_prompt);
    expect_closed();
}

// Every form: each field filled to its end, left; then from the prompt back through every field
// in turn, each changed at its end, and forward again. Nothing outside the fields and the prompt
// row may change at any moment.
class RealFormWalkTest : public ::testing::TestWithParam<int> {};

TEST_P(RealFormWalkTest, EveryFieldFilledEnteredAgainAndChanged) {
    const int role = GetParam();
    HeadlessHost host;
    console_init(host);
    put_cells(1, form_top_row, screen_columns, form_top_row + form_height - 1, form_images[role].cells);
    set_text_colour(15);
    set_cursor_shape(cursor_none);
    const ScreenCells before = snapshot();
    const auto fields = testing::form_fields(role);
    ASSERT_FALSE(fields.empty());

    Keys keys;
    ScreenCells want = before;
    std::vector<bool> in_field(static_cast<std::size_t>(screen_cells), false);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& f = fields[i];
        ASSERT_GT(f.length, 0) << "field " << i + 1;
        std::string text = testing::field_text(static_cast<int>(i), f.length);
        keys += text_keys(text + "\r");
        // On the next visit two Backspaces and two characters change the end of the field; a
        // one-cell field cannot be erased, so its cell is overwritten twice.
        if (f.length >= 2) {
            text.replace(text.size() - 2, 2, "pq");
        } else {
            text = "q";
        }
        for (int k = 0; k < f.length; ++k) {
            cell_of(want, f.column + k, f.row) =
                Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(k)]), typed_attribute};
            in_field[static_cast<std::size_t>((f.row - 1) * screen_columns + f.column + k - 1)] = true;
        }
    }
    // The prompt is erased with blanks in the text colour.
    for (int column = 23; column <= 55; ++column) cell_of(want, column, 13) = Cell{' ', text_attribute()};
    keys.push_back(27);  // back from the prompt to the last field
    for (std::size_t i = fields.size(); i-- > 0;) {
        keys += text_keys("\b\bpq");
        keys += i > 0 ? up : Keys{13};
    }
    for (std::size_t i = 1; i < fields.size(); ++i) keys += down;
    keys += text_keys("n");

    host.record_frames(true);
    script(host, keys);
    EXPECT_EQ(run_form(field_lists[role]), field_escape);
    EXPECT_EQ(host.keys_left(), 0U);
    EXPECT_EQ(first_difference(snapshot(), want), "");
    EXPECT_EQ(std::string(form_state.file_prefix), field_chars(fields[0].column, fields[0].row, 2));

    for (const RecordedFrame& frame : host.frames()) {
        for (int row = 1; row <= screen_rows; ++row) {
            if (row == 13) continue;
            for (int column = 1; column <= screen_columns; ++column) {
                if (in_field[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)]) continue;
                ASSERT_EQ(frame.cell(column, row), cell_of(before, column, row))
                    << "column " << column << ", row " << row << " at frame " << (&frame - host.frames().data());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, RealFormWalkTest, ::testing::Range(0, 7),
                         [](const ::testing::TestParamInfo<int>& role) {
                             return std::string(role_table[role.param].name);
                         });

}  // namespace
}  // namespace telvo
