// telvo-appgen: the application generator in the terminal it is started from, or in a window.
#include <cstring>

#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "host/terminal/terminal_host.hpp"
#ifdef TELVO_WITH_WINDOW
#include "host/window/window_host.hpp"
#endif

namespace {

[[noreturn]] void run(telvo::Host& host) {
    telvo::console_init(host);
    telvo::main_routine();
    // main_routine returns only when the application file could not be written.
    telvo::end_process(1);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef TELVO_WITH_WINDOW
    // A stand-in for the command line's parser: --window, --aspect square, --fullscreen.
    bool window = false;
    telvo::WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0) window = true;
        else if (std::strcmp(argv[i], "--fullscreen") == 0) options.fullscreen = true;
        else if (std::strcmp(argv[i], "--aspect=square") == 0 ||
                 (std::strcmp(argv[i], "--aspect") == 0 && i + 1 < argc && std::strcmp(argv[++i], "square") == 0))
            options.aspect = telvo::Aspect::square;
    }
    if (window) run(*telvo::WindowHost::start(options));
#else
    (void)argc;
    (void)argv;
#endif
    run(*telvo::TerminalHost::start());  // exits with status 2 without a terminal
}
