// The start-up presentation as a whole run shows it, and the exit screen with its sign-off.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/keys.hpp"
#include "driver/carousel.hpp"
#include "driver/driver.hpp"
#include "effects/effects.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using testing::carousel_us;
using testing::frame_at;
using testing::run_program;

constexpr std::uint64_t ms = 1000;

struct StartUp : ::testing::Test {
    void SetUp() override {
        host.record_frames(true);
        host.set_time_limit_us(carousel_us);
    }
    HeadlessHost host;
};

TEST_F(StartUp, PausesComeInTheirOrderAndAddUp) {
    testing::script_start_up(host);
    run_program(host);
    std::vector<std::uint64_t> pauses;
    std::uint64_t pulse_total = 0;
    for (const RecordedSleep& s : host.sleeps()) {
        if (s.duration_us <= static_cast<std::uint64_t>(pulse_pass_us) && s.duration_us != 20 * ms) {
            pulse_total += s.duration_us;  // the pulse passes are paced, not pauses of their own
            continue;
        }
        pauses.push_back(s.duration_us / ms);
    }
    std::vector<std::uint64_t> expected(30, 40);
    expected.push_back(3000);
    expected.push_back(2000);
    const std::uint64_t intro[] = {20, 20, 20, 20, 20, 20, 20, 20,  20,  20,  20,  20,  20,  40,  50, 60,
                                   70, 70, 70, 70, 70, 80, 90, 100, 100, 100, 100, 100, 110, 120, 120};
    expected.insert(expected.end(), std::begin(intro), std::end(intro));
    expected.push_back(2000);
    expected.push_back(1000);
    ASSERT_GE(pauses.size(), expected.size());
    pauses.resize(expected.size());
    EXPECT_EQ(pauses, expected);
    EXPECT_EQ(std::accumulate(intro, std::end(intro), std::uint64_t{0}), 1780U);
    // The wait ended at its first poll, about a second after it began.
    EXPECT_GT(pulse_total, 900 * ms);
    EXPECT_LT(pulse_total, 1100 * ms);
}

TEST_F(StartUp, EachPauseShowsItsScreen) {
    testing::script_start_up(host);
    run_program(host);
    const auto& frames = host.frames();
    // The first frame: cursor hidden, the splash drawn, the palette black but for the first step.
    const RecordedFrame& first = frames.front();
    EXPECT_FALSE(first.cursor_visible);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(first.cell(column, row), splash_image.at(column - 1, row - 1));
    for (int n = 0; n < palette_entries; ++n) {
        const ColourTriple& target = standard_vga_palette()[n];
        auto step1 = [](std::uint8_t t) { return static_cast<std::uint8_t>(t > 0 ? 3 : 0); };
        ASSERT_EQ(first.palette[n], (ColourTriple{step1(target.red), step1(target.green), step1(target.blue)}));
    }
    // The hold: the palette back as found.
    const RecordedFrame& hold = frame_at(host, 1200 * ms + 1);
    for (int n = 0; n < palette_entries; ++n) ASSERT_EQ(hold.palette[n], standard_vga_palette()[n]);
    // The wait: the prompt on row 25.
    const RecordedFrame& wait = frame_at(host, 4500 * ms);
    EXPECT_EQ(wait.text(25, 24, 48), "Press any key to continue");
    EXPECT_EQ(wait.text(25, 1, 23), std::string(23, ' '));
    // After the wait: a blank screen with the palette restored, for 2,000 ms.
    const std::uint64_t start = testing::carousel_start_us(host);
    const std::uint64_t blank_at = start - 1000 * ms - 2000 * ms - 1780 * ms - 2000 * ms + 1;
    const RecordedFrame& blank = frame_at(host, blank_at);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(blank.text(row), std::string(80, ' ')) << row;
    for (int n = 0; n < palette_entries; ++n) ASSERT_EQ(blank.palette[n], standard_vga_palette()[n]);
    // The first caption with the ticker's head, then the Exit caption.
    const RecordedFrame& use = frame_at(host, start - 1000 * ms - 1);
    EXPECT_EQ(use.text(20, 25, 55), "Use Left and Right Keys to Move");
    EXPECT_EQ(use.text(16, 25, 56), "Telvo Application Generator v1.0");
    EXPECT_EQ(use.cell(25, 16).attribute, 0x0F);
    const RecordedFrame& exit = frame_at(host, start - 1);
    EXPECT_EQ(exit.text(20, 25, 56), std::string(8, ' ') + "Exit Application" + std::string(8, ' '));
    for (int row = 6; row <= 12; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(exit.cell(column, row), intro_strip.at(column - 1, row - 6));
}

TEST_F(StartUp, KeysTypedDuringThePresentationAreDiscardedButTheOneThatEndsTheWait) {
    host.keys("q", 2000 * ms);  // waiting when the key wait begins: it ends the wait
    host.keys("\r", 8000 * ms);  // typed during the intro: thrown away before the carousel
    host.extended_key(keys::scan_right, 9000 * ms);
    const auto result = run_program(host);
    EXPECT_TRUE(result.script_ended);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(carousel.role, exit_role);
    EXPECT_EQ(host.keys_left(), 0U);
}

TEST(ExitScreen, RollsDownWaitsForAnyKeyAndSignsOff) {
    HeadlessHost host;
    host.record_frames(true);
    testing::script_start_up(host);
    host.keys("\r", carousel_us);
    host.extended_key(keys::scan_up, carousel_us);  // queued before the exit screen: ends its wait
    const auto result = run_program(host);
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(host.keys_left(), 1U) << "of an extended key only the 0 is read";
    // The twelve roll-down frames, one at each 20 ms pause.
    std::vector<const RecordedFrame*> roll;
    for (const RecordedFrame& f : host.frames())
        if (f.at_us >= carousel_us) roll.push_back(&f);
    std::size_t first = 0;
    while (first < roll.size() && roll[first]->cell(1, 13) != exit_bottom.at(0, 11)) ++first;
    ASSERT_GE(roll.size(), first + 13);
    for (int i = 1; i <= 12; ++i) {
        const RecordedFrame& f = *roll[first + static_cast<std::size_t>(i - 1)];
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                Cell expected{0x20, 0x0F};
                if (row <= 12) expected = exit_top.at(column - 1, row - 1);
                if (row >= 13 && row <= 12 + i) expected = exit_bottom.at(column - 1, row - 13 + 12 - i);
                ASSERT_EQ(f.cell(column, row), expected) << "step " << i << " cell " << column << "," << row;
            }
        EXPECT_FALSE(f.cursor_visible);
    }
    // The end: the sign-off alone on row 1 in light blue, the normal cursor at the start of row 2.
    const RecordedFrame& end = host.frames().back();
    const std::string sign_off = "Programmed by Sir Quimby \xFE TeLVO 3e3";
    EXPECT_EQ(end.text(1, 1, 36), sign_off);
    for (int column = 1; column <= 36; ++column) EXPECT_EQ(end.cell(column, 1).attribute, 0x09);
    EXPECT_EQ(end.text(1, 37, 80), std::string(44, ' '));
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(end.text(row), std::string(80, ' '));
    EXPECT_TRUE(end.cursor_visible);
    EXPECT_EQ(end.cursor_column, 1);
    EXPECT_EQ(end.cursor_row, 2);
}

}  // namespace
}  // namespace telvo
