// The window host's loader: the window host (SDL2, libpng and through them the X and GL
// libraries) is a module of its own, loaded only when a window is asked for, so that a program
// in a terminal maps none of them. The module lies beside the program: installed, in the
// library directory's telvo-appgen/ folder; in the build tree, in the program's own folder.
#pragma once

#include "console/host_side.hpp"

namespace telvo {

enum class Aspect { four_thirds, square };

struct WindowOptions {
    Aspect aspect = Aspect::four_thirds;
    bool fullscreen = false;
    // The window's first size; 0 x 0 picks it: 960 x 720 at 4:3 (1440 x 800 square) where the
    // desktop has room, else the largest multiple that fits.
    int width_px = 0;
    int height_px = 0;
    // No key for this long (0: no limit) ends the program as a hang-up does (status 129).
    std::uint64_t idle_limit_us = 0;
    // At the end the window keeps the last screen (the message, the sign-off) until a key or its
    // close, as the PC's screen kept it; a viewer that ends on a key of its own does not.
    bool hold_last_screen = true;
};

// The module's one entry: the opened window host, or status 2 with a line on stderr when no
// window can be opened. `interface` must be window_interface, else it returns null.
inline constexpr int window_interface = 2;
inline constexpr char window_entry_name[] = "telvo_window_host_start";
using WindowEntry = Host* (*)(int interface, const WindowOptions* options);

// Loads the module and opens the window: the window host, never null. Where the module is
// missing or not this program's, one line on stderr and status 2.
Host* load_window_host(const WindowOptions& options);

}  // namespace telvo
