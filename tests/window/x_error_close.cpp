// For the X error test under Xvfb: opens the program's window (through WindowHost::start, as the
// module does), shows a blank screen, leaves on SDL's own connection to the X server a request
// that fails (a window made, destroyed and then mapped: BadWindow), unsent, and ends the program
// with status 0 as the sign-off's key does. The failed request's error comes back within the
// window's close, as a late one did in real runs. The end must be the one asked for: status 0,
// the blank screen's farewell (an empty line) on stdout.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "host/window/window_host.hpp"
#include "host/window/window_probe.hpp"

int main() {
    telvo::WindowOptions options;
    options.width_px = 720;
    options.height_px = 400;
    options.hold_last_screen = false;
    std::string error;
    telvo::WindowHost* host = telvo::WindowHost::start(options, error);
    if (host == nullptr) {
        std::fprintf(stderr, "x_error_close: %s\n", error.c_str());
        return 2;
    }
    static const telvo::Cell cells[telvo::screen_cells] = {};
    static const telvo::ColourTriple palette[telvo::palette_entries] = {};
    const telvo::Frame frame{cells, palette, 1, 1, false};
    host->present(frame);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = telvo::WindowProbe::window(*host);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        std::fprintf(stderr, "x_error_close: the window is not on X11\n");
        return 3;
    }
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    const auto root = reinterpret_cast<Window (*)(Display*)>(::dlsym(xlib, "XDefaultRootWindow"));
    const auto make = reinterpret_cast<Window (*)(Display*, Window, int, int, unsigned, unsigned, unsigned,
                                                  unsigned long, unsigned long)>(::dlsym(xlib, "XCreateSimpleWindow"));
    const auto destroy = reinterpret_cast<int (*)(Display*, Window)>(::dlsym(xlib, "XDestroyWindow"));
    const auto map = reinterpret_cast<int (*)(Display*, Window)>(::dlsym(xlib, "XMapWindow"));
    if (root == nullptr || make == nullptr || destroy == nullptr || map == nullptr) {
        std::fprintf(stderr, "x_error_close: no Xlib in the process\n");
        return 3;
    }
    Display* display = info.info.x11.display;
    const Window gone = make(display, root(display), 0, 0, 1, 1, 0, 0, 0);
    destroy(display, gone);
    map(display, gone);
    host->end_process(0, frame);
}
