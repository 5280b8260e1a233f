// The presentation effects: the palette fader, the pulsing key wait with its tick hook, and the
// intro that builds the main screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

// The palette as found at start-up, taken once by save_and_black_palette.
struct PaletteSnapshot {
    ColourTriple entries[palette_entries];
};
extern PaletteSnapshot palette_snapshot;

void save_and_black_palette();
void fade_in_palette(int step_delay_ms);
void restore_palette();

// Shows "Press any key to continue" on row 25 and pulses colour 0 until the tick's poll finds a
// key; returns the key value read (0 for an extended key, whose scan code stays waiting).
std::uint8_t wait_key_pulsing();
void timer_tick_hook();
extern std::atomic<std::uint16_t> key_flag;
extern std::uint16_t tick_counter;
// The length of one pulse pass: one frame of VGA text mode, which refreshes at 70 Hz.
inline constexpr int pulse_pass_us = 14'286;

// Puts the effects' state (palette_snapshot, key_flag, tick_counter) back as it is at process
// start.
void reset_effects_state();

// Drops the intro strip in from the top while the main frame rises, with three bounces.
void play_intro();

}  // namespace telvo
