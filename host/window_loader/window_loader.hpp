// The window host's loader: the window host (SDL2, libpng and through them the X and GL
// libraries) is a module of its own, loaded only when a window is asked for, so that a program
// in a terminal maps none of them. The module lies beside the program: installed, in the
// library directory's telvo-appgen/ folder; in the build tree, in the program's own folder.
#pragma once

#include <cstddef>
#include <string>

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

// The module's one entry: the opened window host; or null, with the reason in `error` (a line
// that begins "cannot open a window: ", NUL-terminated, cut to `error_capacity` bytes), when no
// window can be opened. `interface` must be window_interface, else it returns null and leaves
// `error` empty.
inline constexpr int window_interface = 3;
inline constexpr char window_entry_name[] = "telvo_window_host_start";
using WindowEntry = Host* (*)(int interface, const WindowOptions* options, char* error, std::size_t error_capacity);

// Loads the module and opens the window: the window host; or null, with what went wrong in
// `error` (the module missing, not this program's, or no window to open), for the caller to say
// in one line after its name.
Host* load_window_host(const WindowOptions& options, std::string& error);

}  // namespace telvo
