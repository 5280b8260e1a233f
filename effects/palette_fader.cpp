// The palette fader: the start palette saved and blacked out before the splash is drawn, then
// raised back to it in 30 timed steps.
#include "console/console.hpp"
#include "effects/effects.hpp"

namespace telvo {

PaletteSnapshot palette_snapshot;

void save_and_black_palette() {
    // Every entry is read before the first is written.
    for (int n = 0; n < palette_entries; ++n) read_palette_entry(n, palette_snapshot.entries[n]);
    for (int n = 0; n < palette_entries; ++n) write_palette_entry(n, ColourTriple{0, 0, 0});
}

void fade_in_palette(int step_delay_ms) {
    // Each component climbs by 3 until it reaches or passes its target, then takes the target:
    // from black every entry is exact after at most 22 of the 30 steps.
    auto toward = [](std::uint8_t present, std::uint8_t target) {
        return present < target ? static_cast<std::uint8_t>(present + 3) : target;
    };
    for (int step = 0; step < 30; ++step) {
        for (int n = 0; n < palette_entries; ++n) {
            ColourTriple colour;
            read_palette_entry(n, colour);
            const ColourTriple& target = palette_snapshot.entries[n];
            colour = ColourTriple{toward(colour.red, target.red), toward(colour.green, target.green),
                                  toward(colour.blue, target.blue)};
            write_palette_entry(n, colour);
        }
        motion_delay_ms(step_delay_ms);
    }
}

void restore_palette() {
    for (int n = 0; n < palette_entries; ++n) write_palette_entry(n, palette_snapshot.entries[n]);
}

}  // namespace telvo
