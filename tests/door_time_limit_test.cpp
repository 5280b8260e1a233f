// The door's time limit on a virtual clock: the frames as shown at each moment, the moments the
// host's waits end at, and the end, from a minute before it and at it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "console/host_side.hpp"
#include "host/terminal/door/door.hpp"

namespace telvo::door {
namespace {

constexpr std::uint64_t second = 1'000'000;
constexpr std::uint64_t minute = 60 * second;

struct Screen {
    Cell cells[screen_cells];
    Screen() {
        for (int i = 0; i < screen_cells; ++i) cells[i] = Cell{static_cast<std::uint8_t>('a' + i % 26), 0x17};
    }
    Frame frame() const { return Frame{cells, standard_vga_palette(), 3, 4, true}; }
};

// Row 25 as text, and whether every other cell is the screen's own.
std::string last_row(const Frame& frame) {
    std::string row;
    for (int column = 0; column < screen_columns; ++column)
        row += static_cast<char>(frame.cells[(screen_rows - 1) * screen_columns + column].character);
    return row;
}
bool rows_above_unchanged(const Frame& shown, const Screen& screen) {
    for (int i = 0; i < (screen_rows - 1) * screen_columns; ++i)
        if (!(shown.cells[i] == screen.cells[i])) return false;
    return true;
}

TEST(DoorTimeLimit, WithoutALimitFramesAreShownAsTheyAreAndNothingEnds) {
    DoorPolicy policy(Charset::automatic);
    const Screen screen;
    const Frame frame = screen.frame();
    EXPECT_EQ(policy.next_time_event_us(), 0U);
    EXPECT_EQ(policy.shown(frame, 100 * minute).cells, frame.cells);
    EXPECT_FALSE(policy.time_is_up(100 * minute));
}

TEST(DoorTimeLimit, AMinuteBeforeTheEndRow25SaysSoAndAtTheEndTimeIsUp) {
    // The warning as the caller reads it: bright white on red, centred on row 25 (52 characters,
    // 14 columns of the screen's own on the left), over the screen as it is at each frame.
    const std::string warning = " One minute left: the board ends this session then. ";
    const Screen screen;
    const Frame frame = screen.frame();
    const std::uint64_t start = 5 * second;  // the monotonic clock when the door started
    const std::uint64_t end = start + 10 * minute;
    DoorPolicy policy(Charset::automatic);
    policy.set_time_limit(end);

    // Before the minute: the waits end at it, and frames are the program's own.
    EXPECT_EQ(policy.next_time_event_us(), end - minute);
    const Frame& early = policy.shown(frame, end - minute - 1);
    EXPECT_EQ(early.cells, frame.cells);
    EXPECT_FALSE(policy.time_is_up(end - minute - 1));
    EXPECT_EQ(policy.next_time_event_us(), end - minute);

    // At the minute: the warning, and the waits end at the end from now on.
    const Frame& warned = policy.shown(frame, end - minute);
    const std::string row = last_row(warned);
    EXPECT_EQ(row.substr(14, warning.size()), warning);
    EXPECT_EQ(row.substr(0, 14), last_row(frame).substr(0, 14));
    EXPECT_EQ(row.substr(66), last_row(frame).substr(66));
    for (int column = 14; column < 66; ++column)
        EXPECT_EQ(warned.cells[(screen_rows - 1) * screen_columns + column].attribute, 0x4F) << column;
    EXPECT_TRUE(rows_above_unchanged(warned, screen));
    EXPECT_EQ(warned.cursor_column, 3);
    EXPECT_EQ(warned.cursor_row, 4);
    EXPECT_EQ(last_row(frame), last_row(screen.frame())) << "the program's own frame is left as it was";
    EXPECT_EQ(policy.next_time_event_us(), end);
    EXPECT_FALSE(policy.time_is_up(end - 1));

    // The warning stays on every frame after, over what the program draws then.
    Screen changed;
    changed.cells[(screen_rows - 1) * screen_columns] = Cell{'#', 0x07};
    const Frame& later = policy.shown(changed.frame(), end - 1);
    EXPECT_EQ(last_row(later).substr(14, warning.size()), warning);
    EXPECT_EQ(last_row(later)[0], '#');

    EXPECT_TRUE(policy.time_is_up(end));
    EXPECT_TRUE(policy.time_is_up(end + minute));
}

TEST(DoorTimeLimit, ALimitShorterThanAMinuteWarnsAtOnce) {
    const Screen screen;
    const std::uint64_t start = 2 * second;
    for (const std::uint64_t end : {start + 30 * second, start + minute, std::uint64_t{30 * second}}) {
        SCOPED_TRACE(end);
        DoorPolicy policy(Charset::automatic);
        policy.set_time_limit(end);
        // Due already: a wait ends at once (0 would be no limit at all).
        EXPECT_NE(policy.next_time_event_us(), 0U);
        EXPECT_LE(policy.next_time_event_us(), start);
        EXPECT_NE(last_row(policy.shown(screen.frame(), start)).find("One minute left"), std::string::npos);
        EXPECT_EQ(policy.next_time_event_us(), end);
        EXPECT_FALSE(policy.time_is_up(end - 1));
        EXPECT_TRUE(policy.time_is_up(end));
    }
}

}  // namespace
}  // namespace telvo::door
