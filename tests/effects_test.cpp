// The palette fader, the pulsing key wait and the intro, on the headless host's virtual clock.
#include "effects/effects.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "assets/images.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "driver/driver.hpp"
#include "host/headless/headless_host.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

struct Effects : ::testing::Test {
    void SetUp() override {
        reset_program_state();
        console_init(host);
    }
    HeadlessHost host;
};

TEST_F(Effects, FadeClimbsByThreeAndSettlesOnEachTarget) {
    struct Case {
        std::uint8_t target;
        std::vector<int> first_steps;  // the component after steps 1, 2, ...
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}},
        {10, {3, 6, 9, 12, 10, 10, 10}},
        {63, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57, 60, 63, 63}},
        {62, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48, 51, 54, 57, 60, 63, 62, 62}},
    };
    for (const Case& c : cases) {
        console_init(host);
        write_palette_entry(0, ColourTriple{c.target, 0, 0});
        write_palette_entry(1, ColourTriple{0, c.target, 0});
        write_palette_entry(255, ColourTriple{0, 0, c.target});
        save_and_black_palette();
        for (int n = 0; n < palette_entries; ++n) {
            ColourTriple t;
            read_palette_entry(n, t);
            ASSERT_EQ(t, (ColourTriple{0, 0, 0}));
        }
        std::vector<ColourTriple> seen[3];
        host.on_present = [&](const Frame& frame, std::uint64_t) {
            seen[0].push_back(frame.palette[0]);
            seen[1].push_back(frame.palette[1]);
            seen[2].push_back(frame.palette[255]);
        };
        fade_in_palette(40);
        host.on_present = nullptr;
        ASSERT_EQ(seen[0].size(), 30U);
        for (std::size_t step = 0; step < 30; ++step) {
            const int expected = step < c.first_steps.size() ? c.first_steps[step] : c.target;
            EXPECT_EQ(seen[0][step].red, expected) << "target " << int(c.target) << " step " << step + 1;
            EXPECT_EQ(seen[1][step].green, expected);
            EXPECT_EQ(seen[2][step].blue, expected);
            EXPECT_EQ(seen[0][step].green, 0);
        }
    }
}

TEST_F(Effects, FadePausesAfterEveryStepAndNotAtAllWithoutADelay) {
    save_and_black_palette();
    fade_in_palette(40);
    ASSERT_EQ(host.sleeps().size(), 30U);
    for (const RecordedSleep& s : host.sleeps()) EXPECT_EQ(s.duration_us, 40'000U);
    EXPECT_EQ(host.now_us(), 1'200'000U);
    for (int n = 0; n < palette_entries; ++n) {
        ColourTriple c;
        read_palette_entry(n, c);
        EXPECT_EQ(c, palette_snapshot.entries[n]);
    }
    fade_in_palette(0);
    EXPECT_EQ(host.sleeps().size(), 30U);
}

TEST_F(Effects, SaveThenRestoreLeavesThePaletteAsFoundAndWritesKeepSixBits) {
    write_palette_entry(9, ColourTriple{64, 65, 127});
    ColourTriple c;
    read_palette_entry(9, c);
    EXPECT_EQ(c, (ColourTriple{0, 1, 63}));
    std::vector<ColourTriple> before(palette_entries);
    for (int n = 0; n < palette_entries; ++n) read_palette_entry(n, before[static_cast<std::size_t>(n)]);
    save_and_black_palette();
    restore_palette();
    for (int n = 0; n < palette_entries; ++n) {
        read_palette_entry(n, c);
        EXPECT_EQ(c, before[static_cast<std::size_t>(n)]) << n;
    }
}

// --- the pulsing key wait ---------------------------------------------------------------

struct PulseWait : Effects {
    // Runs the wait from time `start_us` and returns what it read.
    std::uint8_t wait_from(std::uint64_t start_us) {
        host.sleep_until_us(start_us, console_frame());
        wait_start_us = host.now_us();
        host.record_frames(true);
        const std::uint8_t key = wait_key_pulsing();
        host.record_frames(false);
        return key;
    }
    std::uint64_t wait_start_us = 0;
};

TEST_F(PulseWait, AKeyWaitingAtTheStartIsTakenAtTheFirstPoll) {
    host.keys("a", 0);
    EXPECT_EQ(wait_from(1'000'000), 'a');
    EXPECT_EQ(host.ticks_fired(), 18U);
    const std::uint64_t first_poll = tick_time_us(wait_start_us, 18);
    EXPECT_GE(host.now_us(), first_poll);
    EXPECT_LT(host.now_us(), first_poll + pulse_pass_us + 1);
    EXPECT_FALSE(host.tick_running());
    EXPECT_EQ(key_flag.load(), 1);
    EXPECT_EQ(host.keys_left(), 0U);
    // The prompt stands on row 25, columns 24-48, in white.
    const RecordedFrame& f = host.frames().back();
    EXPECT_EQ(f.text(25, 24, 48), "Press any key to continue");
    EXPECT_EQ(f.cell(24, 25).attribute & 0x0F, 0x0F);
    EXPECT_EQ(f.cursor_column, 49);
}

TEST_F(PulseWait, AKeyPressedLaterIsNoticedAtTheNextPoll) {
    host.keys("b", 1'500'000 + 1'200'000);  // 1.2 s into a wait that starts at 1.5 s
    EXPECT_EQ(wait_from(1'500'000), 'b');
    EXPECT_EQ(host.ticks_fired(), 36U);
    EXPECT_LT(host.now_us(), tick_time_us(wait_start_us, 36) + pulse_pass_us + 1);
}

TEST_F(PulseWait, AnExtendedKeyLeavesItsScanCodeAndSeveralKeysLeaveTheRest) {
    host.extended_key(keys::scan_up, 0);
    EXPECT_EQ(wait_from(10), 0);
    EXPECT_EQ(host.keys_left(), 1U);
    EXPECT_EQ(read_key(), 72);
    host.keys("xyz", host.now_us());
    EXPECT_EQ(wait_from(host.now_us() + 1), 'x');
    EXPECT_EQ(host.keys_left(), 2U);
}

TEST_F(PulseWait, OnlyEntryZeroChangesOneGreyLevelAPassThroughSixtyFourLevels) {
    host.keys("k", 3'000'000);
    wait_from(0);
    const auto& frames = host.frames();
    ASSERT_GT(frames.size(), 130U);
    const ColourTriple* start = standard_vga_palette();
    int level = 0;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {  // the last frame is read_key's
        level = (level + 1) % 64;
        const auto l = static_cast<std::uint8_t>(level);
        ASSERT_EQ(frames[i].palette[0], (ColourTriple{l, l, l})) << "pass " << i + 1;
        for (int n = 1; n < palette_entries; ++n) ASSERT_EQ(frames[i].palette[n], start[n]);
    }
    // Passes are paced one display frame apart.
    EXPECT_EQ(frames[10].at_us - frames[9].at_us, static_cast<std::uint64_t>(pulse_pass_us));
}

// --- the intro ------------------------------------------------------------------------------

// The screen with the strip's top row at `strip_top` (rows above 1 cut off) and the frame's top
// row at `frame_top`, everything else blank as cleared.
void expect_intro_screen(const RecordedFrame& f, int strip_top, int frame_top, const char* where) {
    const Cell blank{0x20, 0x0F};
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            Cell expected = blank;
            if (row >= strip_top && row <= strip_top + 6) expected = intro_strip.at(column - 1, row - strip_top);
            if (row >= frame_top) expected = main_frame.at(column - 1, row - frame_top);
            ASSERT_EQ(f.cell(column, row), expected) << where << ": cell " << column << "," << row;
        }
}

TEST_F(Effects, IntroStepsShowTheStripAndFrameWhereTheyBelongWithTheirPauses) {
    set_text_colour(15);
    clear_screen();
    set_cursor_shape(cursor_none);
    std::vector<RecordedFrame> at_pauses;
    host.record_frames(true);
    play_intro();
    struct Step {
        int strip_top;
        int frame_top;
        int pause_ms;
    };
    std::vector<Step> steps;
    for (int i = 0; i <= 11; ++i) steps.push_back({i - 5, 25 - i, 20});
    const Step bounce[] = {{7, 14, 20},  {6, 14, 40},  {5, 15, 50},  {4, 16, 60},  {3, 17, 70},
                           {4, 16, 70},  {5, 15, 70},  {6, 14, 70},  {7, 14, 70},  {6, 14, 80},
                           {5, 15, 90},  {4, 16, 100}, {5, 15, 100}, {6, 14, 100}, {7, 14, 100},
                           {6, 14, 100}, {5, 15, 110}, {6, 14, 120}, {7, 14, 120}};
    steps.insert(steps.end(), std::begin(bounce), std::end(bounce));
    ASSERT_EQ(host.sleeps().size(), steps.size());
    ASSERT_EQ(host.frames().size(), steps.size());  // one frame at each pause
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(host.sleeps()[k].duration_us, static_cast<std::uint64_t>(steps[k].pause_ms) * 1000) << k;
        total += host.sleeps()[k].duration_us;
        expect_intro_screen(host.frames()[k], steps[k].strip_top, steps[k].frame_top,
                            ("step " + std::to_string(k)).c_str());
    }
    EXPECT_EQ(total, 1'780'000U);
    EXPECT_EQ(host.sleeps()[11].start_us + 20'000, 240'000U);
    // The last step has no pause; its result is what the screen holds on return.
    host.present(console_frame());
    expect_intro_screen(host.frames().back(), 6, 14, "final screen");
    EXPECT_EQ(cursor_col(), 1);
    EXPECT_EQ(cursor_row(), 13);
}

}  // namespace
}  // namespace telvo
