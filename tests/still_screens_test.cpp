// Still screens: the same run without motion. Every frame shows the standard palette (no fade, no
// pulse); the splash is whole in the first frame; a title, a form and the exit panel stand whole
// in the first frame that shows them; and nothing is presented while the program waits for a key.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "assets/forms.hpp"
#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

constexpr std::uint64_t splash_key_us = 20'000'000;
constexpr std::uint64_t right_us = 60'000'000;
constexpr std::uint64_t enter_us = 90'000'000;
constexpr std::uint64_t leave_us = 120'000'000;

bool same_cells(const RecordedFrame& a, const RecordedFrame& b) {
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

bool standard_palette(const RecordedFrame& frame) {
    return std::memcmp(frame.palette, standard_vga_palette(), sizeof frame.palette) == 0;
}

// The frames that differ from the one before them (the first included).
std::vector<const RecordedFrame*> changes(const HeadlessHost& host) {
    std::vector<const RecordedFrame*> shown;
    for (const RecordedFrame& frame : host.frames())
        if (shown.empty() || !same_cells(*shown.back(), frame) ||
            std::memcmp(shown.back()->palette, frame.palette, sizeof frame.palette) != 0)
            shown.push_back(&frame);
    return shown;
}

const RecordedFrame* first_change_after(const std::vector<const RecordedFrame*>& shown, std::uint64_t t_us) {
    for (const RecordedFrame* frame : shown)
        if (frame->at_us >= t_us) return frame;
    return nullptr;
}

// The run: the splash's key, Right to Artist, Enter, Escape out of the form, Left to Exit,
// Enter and the exit screen's key, each long after the one before.
void script_run(HeadlessHost& host) {
    host.key_at(splash_key_us, ' ');
    host.extended_key(keys::scan_right, right_us);
    host.key_at(enter_us, keys::enter);
    host.key_at(enter_us + 10'000'000, keys::escape);
    host.extended_key(keys::scan_left, leave_us);
    host.key_at(leave_us + 10'000'000, keys::enter);
    host.key_at(leave_us + 20'000'000, 'x');
}

TEST(StillScreens, NoFrameMovesAndNothingIsPresentedWhileWaiting) {
    HeadlessHost host;
    host.record_frames(true);
    script_run(host);
    const testing::RunResult result = testing::run_program(host, true);
    ASSERT_TRUE(result.ended && result.status == 0);
    const std::vector<const RecordedFrame*> shown = changes(host);
    ASSERT_FALSE(shown.empty());
    // No fade and no pulse: the palette never leaves the standard one.
    for (const RecordedFrame* frame : shown) EXPECT_TRUE(standard_palette(*frame)) << frame->at_us;
    // The splash, whole, in the first frame.
    EXPECT_EQ(std::memcmp(shown[0]->cells, splash_image.cells, sizeof shown[0]->cells), 0);
    // The Artist title stands whole in the first frame after Right; the form whole after Enter;
    // the exit panel whole after Enter on Exit.
    const RecordedFrame* titled = first_change_after(shown, right_us);
    ASSERT_NE(titled, nullptr);
    const TitleRect rect = title_rect(0);
    for (int row = rect.top; row <= rect.bottom; ++row)
        for (int column = rect.left; column <= rect.right; ++column)
            ASSERT_EQ(titled->cell(column, row).character,
                      title_images[0].at(column - rect.left, row - rect.top).character)
                << column << "," << row;
    const RecordedFrame* form = first_change_after(shown, enter_us);
    ASSERT_NE(form, nullptr);
    for (int row = form_top_row; row < form_top_row + form_height; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(form->cell(column, row).character, form_images[0].at(column - 1, row - form_top_row).character)
                << column << "," << row;
    const RecordedFrame* exit_panel = first_change_after(shown, leave_us + 10'000'000);
    ASSERT_NE(exit_panel, nullptr);
    for (int row = 13; row <= 24; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(exit_panel->cell(column, row).character, exit_bottom.at(column - 1, row - 13).character)
                << column << "," << row;
    // From the splash's key to the carousel: the blank screen, the intro's end, the caption
    // "Exit Application" and no step between (the moving run shows some 150).
    std::size_t start_up = 0;
    for (const RecordedFrame* frame : shown)
        if (frame->at_us > splash_key_us && frame->at_us < right_us) ++start_up;
    EXPECT_LE(start_up, 4U);
    // While the carousel waits for Right (from 10 s after the splash's key), nothing is presented
    // at all; the ticker stands.
    for (const RecordedFrame& frame : host.frames())
        EXPECT_FALSE(frame.at_us > splash_key_us + 10'000'000 && frame.at_us < right_us) << frame.at_us;
}

// The same run with motion, as the check's own reference: it does show fade and pulse palettes,
// slide steps and ticker frames, so the counts above are the switch's doing.
TEST(StillScreens, TheMovingRunMovesWhereTheStillOneDoesNot) {
    HeadlessHost host;
    host.record_frames(true);
    script_run(host);
    const testing::RunResult result = testing::run_program(host, false);
    ASSERT_TRUE(result.ended && result.status == 0);
    const std::vector<const RecordedFrame*> shown = changes(host);
    std::size_t odd_palettes = 0;
    std::size_t start_up = 0;
    std::size_t waiting = 0;
    for (const RecordedFrame* frame : shown) {
        if (!standard_palette(*frame)) ++odd_palettes;
        if (frame->at_us > splash_key_us && frame->at_us < right_us) ++start_up;
        if (frame->at_us > splash_key_us + 10'000'000 && frame->at_us < right_us) ++waiting;
    }
    EXPECT_GT(odd_palettes, 20U);
    EXPECT_GT(start_up, 30U);
    EXPECT_GT(waiting, 100U);
}

}  // namespace
}  // namespace telvo
