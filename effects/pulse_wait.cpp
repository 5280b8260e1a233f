// The pulsing key wait. The tick hook polls the keyboard on every 18th tick, about once a second,
// and raises key_flag; until then colour 0 climbs one grey level per pass.
#include "console/console.hpp"
#include "effects/effects.hpp"

namespace telvo {

std::atomic<std::uint16_t> key_flag{0};
std::uint16_t tick_counter = 0;

void reset_effects_state() {
    palette_snapshot = PaletteSnapshot{};
    key_flag.store(0);
    tick_counter = 0;
}

void timer_tick_hook() {
    // Runs on the tick; it only counts and polls, and the poll neither consumes nor draws.
    ++tick_counter;
    if (tick_counter == 18) {
        tick_counter = 0;
        if (key_waiting()) key_flag.store(1, std::memory_order_release);
    }
}

std::uint8_t wait_key_pulsing() {
    if (still_screens()) {
        // The prompt without its pulse: nothing changes, so nothing is drawn, until the key.
        set_text_colour(15);
        set_cursor_pos(24, 25);
        write_text("Press any key to continue");
        return read_key();
    }
    key_flag.store(0, std::memory_order_relaxed);
    console_start_tick(timer_tick_hook);
    set_text_colour(15);
    set_cursor_pos(24, 25);
    write_text("Press any key to continue");
    while (key_flag.load(std::memory_order_acquire) == 0) {
        ColourTriple pulse;
        read_palette_entry(0, pulse);
        pulse = ColourTriple{static_cast<std::uint8_t>(pulse.red + 1), static_cast<std::uint8_t>(pulse.green + 1),
                             static_cast<std::uint8_t>(pulse.blue + 1)};
        write_palette_entry(0, pulse);  // keeps 6 bits: 63 wraps to 0
        // The pass shows the recoloured screen and lasts one display frame.
        pace_frame(pulse_pass_us);
    }
    console_stop_tick();
    return read_key();
}

}  // namespace telvo
