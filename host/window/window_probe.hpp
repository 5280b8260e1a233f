// What the tests and the benchmarks see inside a window host, apart from the program's own API
// (window_host.hpp): hooks called at the moments a test watches, and the host's renderer and
// counts. The program never attaches hooks; without them the host does as it always does.
#pragma once

#include <cstdint>
#include <functional>

#include "host/window/window_host.hpp"

struct SDL_Renderer;
struct SDL_Window;

namespace telvo {

class WindowProbe {
public:
    struct Hooks {
        // Called after the window's picture is drawn and before it is shown, with the frame, the
        // display frame it was rasterised for, and the renderer (to read the pixels back).
        std::function<void(const Frame&, std::uint64_t display_frame, SDL_Renderer*)> drawn;
        // Called after the window's picture is shown, with the microseconds from the rasterising
        // to the end of the present.
        std::function<void(std::uint64_t took_us)> shown;
        // Called on the main flow each time the host takes its events, with the frame last
        // presented: a script pushes SDL events from here, seeing what the program shows.
        std::function<void(const Frame&)> events;
        // Called in place of SDL's wait for events, with the host's clock's time to wait until
        // (0: no limit): it returns when an event is queued or at that time. For the drivers that
        // show nothing (dummy, offscreen), whose wait SDL does by looking every millisecond: a
        // test that pushes its events through its own wake-up waits on that instead.
        std::function<void(std::uint64_t until_us)> wait;
        // Called in place of ending the process (it must not return; a test throws), once the
        // window is closed and the farewell written.
        std::function<void(int status)> end;
    };

    // Hooks for `host` (null: none); they must outlive their use.
    static void attach(WindowHost& host, Hooks* hooks);
    // The window (null before open and after the close).
    static SDL_Window* window(const WindowHost& host);
    // The window's renderer (null before open).
    static SDL_Renderer* renderer(const WindowHost& host);
    static bool fullscreen(const WindowHost& host);
    // Whether the window is drawn by an accelerated renderer (else into its own surface).
    static bool draws_with_renderer(const WindowHost& host);
    // Bytes of pixels handed on so far: texture uploads with a renderer, the surface's
    // rectangles sent on without.
    static std::uint64_t sent_bytes(const WindowHost& host);
};

}  // namespace telvo
