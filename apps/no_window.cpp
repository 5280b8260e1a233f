// A build without the VGA window (SDL2, libpng or the VGA font was missing).
#include <cstdio>

#include "apps/commands.hpp"

namespace telvo::apps {

const bool window_built = false;

int show_in_window(const ShowList&, int) {
    std::fputs("telvo-apps: this build has no window (SDL2 or the VGA font was missing when it was built)\n", stderr);
    return status_usage;
}

}  // namespace telvo::apps
