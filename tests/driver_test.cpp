// The carousel and the role catalogue, run whole on the headless host.
#include "driver/driver.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "driver/carousel.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using testing::carousel_us;
using testing::frame_at;
using testing::last_frame;
using testing::run_program;
using testing::script_start_up;

constexpr std::uint8_t left = 75, right = 77;
constexpr std::uint64_t second = 1'000'000;

struct Carousel : ::testing::Test {
    void SetUp() override {
        host.record_frames(true);
        host.set_time_limit_us(40 * second);
        script_start_up(host);
    }
    // Runs until the script is used up and the carousel has run on for a while.
    testing::RunResult run() { return run_program(host); }
    std::string caption(const RecordedFrame& f) const { return f.text(20, 25, 56); }
    std::string ticker(const RecordedFrame& f) const { return f.text(16, 25, 57); }
    HeadlessHost host;
};

std::string centred(const char* first, const char* second_text) {
    std::string text = std::string(first) + " " + second_text;
    const int n = static_cast<int>(std::strlen(first) + std::strlen(second_text));
    const int start = 40 - n / 2;
    std::string row(32, ' ');
    row.replace(static_cast<std::size_t>(start - 25), text.size(), text);
    return row;
}

TEST_F(Carousel, EnterAsTheFirstKeyOpensTheExitScreen) {
    host.keys("\r", carousel_us);
    host.keys("x", carousel_us + second);
    const auto result = run();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0);
}

TEST_F(Carousel, LeftAndRightWrapAroundTheEightRoles) {
    struct Case {
        std::vector<std::uint8_t> presses;
        RoleIndex expected;
    };
    const Case cases[] = {
        {{right}, 0},  // Exit -> Artist
        {{left}, 6},  // Exit -> Request
        {{right, left}, 7},  // Artist -> Exit
        {{left, right}, 7},  // Request -> Exit
        {{right, right, right}, 2},
        {std::vector<std::uint8_t>(8, right), 7},
    };
    for (const Case& c : cases) {
        HeadlessHost h;
        h.set_time_limit_us(40 * second);
        script_start_up(h);
        std::uint64_t t = carousel_us;
        for (std::uint8_t scan : c.presses) {
            h.extended_key(scan, t);
            t += second;
        }
        run_program(h);
        EXPECT_EQ(carousel.role, c.expected) << "after " << c.presses.size() << " presses";
    }
}

TEST_F(Carousel, ARoleChangeWritesTheCaptionAndPutsTheTitleInItsRectangle) {
    host.extended_key(right, carousel_us);
    run();
    const RecordedFrame& before = frame_at(host, carousel_us - 1);
    const RecordedFrame& f = frame_at(host, carousel_us + 2 * second);
    EXPECT_EQ(caption(f), centred("Artist", "Application"));
    const TitleRect rect = title_rect(0);
    EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}), (std::vector<int>{15, 3, 64, 11}));
    for (int row = 1; row <= 12; ++row)
        for (int column = 1; column <= 80; ++column) {
            const bool in_rect = column >= rect.left && column <= rect.right && row >= rect.top && row <= rect.bottom;
            const Cell expected = in_rect ? title_images[0].at(column - rect.left, row - rect.top)
                                          : before.cell(1, row);  // Right repeats column 1 across the row
            ASSERT_EQ(f.cell(column, row), expected) << column << "," << row;
        }
}

TEST_F(Carousel, TitleRectanglesFollowFromTheTitleSizes) {
    const int expected[8][4] = {{15, 3, 64, 11}, {28, 4, 51, 11}, {17, 4, 63, 11}, {8, 1, 72, 11},
                                {10, 4, 70, 11}, {15, 4, 65, 11}, {8, 2, 72, 11},  {24, 5, 56, 11}};
    for (RoleIndex r = 0; r < role_count; ++r) {
        const TitleRect rect = title_rect(r);
        EXPECT_EQ(rect.left, expected[r][0]);
        EXPECT_EQ(rect.top, expected[r][1]);
        EXPECT_EQ(rect.right, expected[r][2]);
        EXPECT_EQ(rect.bottom, expected[r][3]);
    }
}

TEST_F(Carousel, OtherKeysChangeNothingWhileTheTickerMoves) {
    host.keys(
        "\x1b"
        "aZ9 ",
        carousel_us);
    host.extended_key(keys::scan_up, carousel_us);  // Up
    host.extended_key(keys::scan_down, carousel_us);  // Down
    host.extended_key(keys::scan_f1, carousel_us);  // F1
    run();
    EXPECT_EQ(carousel.role, exit_role);
    const RecordedFrame& before = frame_at(host, carousel_us - 1);
    const RecordedFrame& after = frame_at(host, carousel_us + 2 * second);
    EXPECT_EQ(caption(after), centred("Exit", "Application"));
    EXPECT_NE(ticker(before), ticker(after));
    for (int row = 1; row <= 25; ++row) {
        if (row == 16) continue;
        EXPECT_EQ(before.text(row), after.text(row)) << "row " << row;
    }
}

TEST_F(Carousel, ThreeRightsTypedDuringASlideGiveThreeMoreChangesOnePerPass) {
    host.extended_key(right, carousel_us);
    for (int i = 0; i < 3; ++i) host.extended_key(right, carousel_us + 1000);
    std::vector<std::uint64_t> caption_changes;
    std::string last;
    host.on_present = [&](const Frame& frame, std::uint64_t t) {
        std::string c;
        for (int col = 25; col <= 56; ++col) c.push_back(static_cast<char>(frame.cells[19 * 80 + col - 1].character));
        if (t >= carousel_us && c != last) caption_changes.push_back(t);
        last = c;
    };
    run();
    EXPECT_EQ(carousel.role, 3);
    ASSERT_EQ(caption_changes.size(), 4U);
    // Each further change waits for the slide before it and the ticker step that ends its pass.
    for (std::size_t i = 1; i < caption_changes.size(); ++i)
        EXPECT_GE(caption_changes[i] - caption_changes[i - 1], 80U * title_slide_pause_ms * 1000 + 75'000);
}

TEST_F(Carousel, TheTitleBandKeepsTheIntroStripUntilTheFirstRoleChange) {
    host.extended_key(left, carousel_us);
    host.extended_key(right, carousel_us + second);
    run();
    const RecordedFrame& start = frame_at(host, carousel_us - 1);
    for (int row = 6; row <= 12; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(start.cell(column, row), intro_strip.at(column - 1, row - 6)) << column << "," << row;
    const RecordedFrame& back = frame_at(host, carousel_us + 2 * second);
    for (int row = 5; row <= 11; ++row)
        for (int column = 24; column <= 56; ++column)
            ASSERT_EQ(back.cell(column, row), title_images[7].at(column - 24, row - 5)) << column << "," << row;
}

TEST_F(Carousel, TheTickerReadsOnAfterItsHeadAndWrapsAfterTheLastCharacter) {
    run();
    const std::uint64_t start = testing::carousel_start_us(host);
    // Collect what each ticker step writes into column 57, in order.
    std::string written;
    const RecordedFrame* previous = nullptr;
    for (const RecordedFrame& f : host.frames()) {
        if (f.at_us < start) continue;
        if (previous != nullptr && f.text(16, 25, 56) == previous->text(16, 26, 57) &&
            f.text(16, 25, 57) != previous->text(16, 25, 57))
            written.push_back(static_cast<char>(f.cell(57, 16).character));
        previous = &f;
    }
    const std::string text(marquee_text);
    // The first step after a head writes character 33; the step after character 136 writes 0.
    ASSERT_GE(written.size(), 200U);
    EXPECT_EQ(written.substr(0, 104), text.substr(33));
    EXPECT_EQ(written.substr(104, 96), text.substr(0, 96));
    EXPECT_EQ(frame_at(host, start - 1).text(16, 25, 56), text.substr(0, 32));
}

TEST_F(Carousel, CaptionsStandAtTheirColumnsAndLeaveNoTraceOfLongerOnes) {
    const char* firsts[] = {"Use", "Artist", "Lit", "Coder", "Musician", "Courier", "Distro", "Request", "Exit"};
    const char* seconds[] = {"Left and Right Keys to Move",
                             "Application",
                             "Application",
                             "Application",
                             "Application",
                             "Application",
                             "Application",
                             "Application",
                             "Application"};
    const int starts[] = {25, 32, 33, 32, 31, 31, 32, 31, 33};
    const int ends[] = {55, 49, 47, 48, 50, 49, 49, 49, 48};
    console_init(host);
    set_text_colour(15);
    for (int i = 0; i < 9; ++i) {
        show_caption("Use", "Left and Right Keys to Move");
        show_caption(firsts[i], seconds[i]);
        const std::string text = std::string(firsts[i]) + " " + seconds[i];
        for (int column = 25; column <= 56; ++column) {
            const Cell c = screen_cell(column, 20);
            const bool inside = column >= starts[i] && column <= ends[i];
            EXPECT_EQ(c.character, inside ? text[static_cast<std::size_t>(column - starts[i])] : ' ')
                << firsts[i] << " column " << column;
            EXPECT_EQ(c.attribute, 0x0F);
        }
        EXPECT_EQ(cursor_col(), ends[i] + 1);
    }
}

TEST(RoleAssets, SelectingSetsWhatTheRoleHasAndNothingElse) {
    reset_program_state();
    select_role_assets(7);
    EXPECT_EQ(carousel.assets.title_image, &title_images[7]);
    EXPECT_EQ(carousel.assets.form_image, nullptr);
    EXPECT_EQ(carousel.assets.field_list, nullptr);
    select_role_assets(0);
    select_role_assets(7);
    EXPECT_EQ(carousel.assets.title_image, &title_images[7]);
    EXPECT_EQ(carousel.assets.form_image, &form_images[0]);
    EXPECT_EQ(carousel.assets.field_list, field_lists[0]);
    const RoleAssets before = carousel.assets;
    select_role_assets(8);
    select_role_assets(-1);
    EXPECT_EQ(carousel.assets.title_image, before.title_image);
    EXPECT_EQ(carousel.assets.form_image, before.form_image);
    EXPECT_EQ(carousel.assets.field_list, before.field_list);
}

}  // namespace
}  // namespace telvo

namespace telvo {
namespace {

TEST(OpenRole, CarriageReturnAndLineFeedBothOpenTheFormAndTheCarouselComesBack) {
    for (const char* enter : {"\r", "\n"}) {
        HeadlessHost host;
        host.record_frames(true);
        host.set_time_limit_us(30 * second);
        script_start_up(host);
        host.extended_key(right, carousel_us);
        host.keys(enter, carousel_us + second);
        host.keys("\x1b", carousel_us + second + 500'000);  // leaves the form unsaved
        run_program(host);
        // After the slide-in: the form on rows 14-24, the frame's first row pushed to row 25.
        bool form_shown = false;
        for (const RecordedFrame& f : host.frames()) {
            if (f.at_us < carousel_us + second || f.cell(1, 25) != main_frame.at(0, 0)) continue;
            bool all = true;
            for (int row = 14; row <= 24 && all; ++row)
                for (int column = 1; column <= 80 && all; ++column)
                    all = f.cell(column, row) == form_images[0].at(column - 1, row - 14);
            for (int column = 1; column <= 80 && all; ++column)
                all = f.cell(column, 25) == main_frame.at(column - 1, 0);
            if (all) form_shown = true;
        }
        EXPECT_TRUE(form_shown) << "enter value " << int(enter[0]);
        // Back in the carousel: the frame whole again, the same caption, the ticker from its head.
        const RecordedFrame& after = frame_at(host, carousel_us + 3 * second);
        EXPECT_EQ(after.text(20, 32, 49), "Artist Application");
        EXPECT_EQ(carousel.role, 0);
        const std::string ticker = after.text(16, 25, 57);
        const std::string text(marquee_text);
        const auto at = text.find(ticker.substr(0, 20));
        EXPECT_NE(at, std::string::npos) << ticker;
        EXPECT_LT(at, 40U) << "the ticker restarted from its head";
        for (int row = 14; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                if ((row == 16 && column >= 25 && column <= 57) || (row == 20 && column >= 25 && column <= 56))
                    continue;
                ASSERT_EQ(after.cell(column, row), main_frame.at(column - 1, row - 14)) << column << "," << row;
            }
    }
}

}  // namespace
}  // namespace telvo
