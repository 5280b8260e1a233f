// The one place where telvo-apps opens the VGA window: through the same loader as the program, so
// the window's libraries are mapped only when a window is asked for.
#include <cstdio>
#include <string>

#include "apps/commands.hpp"
#include "apps/show.hpp"
#include "host/window_loader/window_loader.hpp"

namespace telvo::apps {

const bool window_built = true;

int show_in_window(const ShowList& list, int status) {
    WindowOptions options;
    options.hold_last_screen = false;  // Escape or q closes the viewer at once
    std::string error;
    Host* host = load_window_host(options, error);
    if (host == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
        return status_usage;
    }
    show_pages(*host, list, status);
}

}  // namespace telvo::apps
