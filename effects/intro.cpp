// The intro: the strip drops in from the top edge while the frame rises from the bottom edge;
// they meet, spring apart and meet again three times, each bounce smaller and slower.
#include "assets/images.hpp"
#include "console/console.hpp"
#include "effects/effects.hpp"

namespace telvo {

namespace {

void frame_from_row(int row) { put_cells(1, row, 80, 25, main_frame.cells); }

void blank_row(int row) {
    set_cursor_pos(1, row);
    clear_to_eol();
}

// One bounce step: how the strip and the frame move, then the pause.
struct BounceStep {
    signed char strip;  // -1 up, +1 down
    signed char frame;  // -1 up, 0 still, +1 down
    short pause_ms;
};

constexpr BounceStep bounce_steps[20] = {
    {+1, 0, 20},  {-1, 0, 40},  {-1, +1, 50},  {-1, +1, 60},  {-1, +1, 70},  {+1, -1, 70},  {+1, -1, 70},
    {+1, -1, 70}, {+1, 0, 70},  {-1, 0, 80},   {-1, +1, 90},  {-1, +1, 100}, {+1, -1, 100}, {+1, -1, 100},
    {+1, 0, 100}, {-1, 0, 100}, {-1, +1, 110}, {+1, -1, 120}, {+1, 0, 120},  {-1, 0, 0},
};

}  // namespace

void play_intro() {
    // Entry: the strip comes in at row 1, bottom row first, pushing the rows above it down.
    for (int i = 0; i <= 11; ++i) {
        if (i <= 6) {
            move_cells(1, 1, 80, i + 1, 1, 2);
            blank_row(1);
            put_cells(1, 1, 80, 1, intro_strip.row(6 - i));
        } else {
            move_cells(1, i - 6, 80, i + 2, 1, i - 5);
            blank_row(i - 6);
        }
        frame_from_row(25 - i);
        motion_delay_ms(20);
    }
    // Bounce: within a step the strip moves, the frame is put, then the strip's and the frame's
    // old edge rows are blanked.
    int strip_top = 6;
    int frame_top = 14;
    for (const BounceStep& step : bounce_steps) {
        // Rows 1 to the strip's bottom move as one, so the blank rows above it move along.
        if (step.strip < 0) {
            move_cells(1, 2, 80, strip_top + 6, 1, 1);
        } else {
            move_cells(1, 1, 80, strip_top + 6, 1, 2);
        }
        if (step.frame != 0) frame_from_row(frame_top + step.frame);
        if (step.strip < 0) blank_row(strip_top + 6);
        if (step.frame > 0) blank_row(frame_top);
        strip_top += step.strip;
        frame_top += step.frame;
        if (step.pause_ms > 0) motion_delay_ms(step.pause_ms);
    }
}

}  // namespace telvo
