// For the key test under Xvfb: opens the program's window (through WindowHost::start, as the
// module does) on a blank screen and writes each value read_key gives on a line of its own, until
// the window is closed (status 130) or the program is killed. The path the window chose for
// itself is said on stderr ("path: framebuffer" or "path: renderer").
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "host/window/window_host.hpp"
#include "host/window/window_probe.hpp"

int main() {
    telvo::WindowOptions options;
    options.width_px = 720;
    options.height_px = 400;
    std::string error;
    telvo::WindowHost* host = telvo::WindowHost::start(options, error);
    if (host == nullptr) {
        std::fprintf(stderr, "key_echo: %s\n", error.c_str());
        return 2;
    }
    static const telvo::Cell cells[telvo::screen_cells] = {};
    static const telvo::ColourTriple palette[telvo::palette_entries] = {};
    const telvo::Frame frame{cells, palette, 1, 1, false};
    host->present(frame);
    std::fprintf(stderr, "path: %s\n", telvo::WindowProbe::draws_with_renderer(*host) ? "renderer" : "framebuffer");
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        std::printf("%d\n", host->read_key(frame));
        std::fflush(stdout);
    }
}
