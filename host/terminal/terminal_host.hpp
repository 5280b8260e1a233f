// The terminal host: the program full screen in the terminal it was started from.
#pragma once

#include "console/host.hpp"

namespace telvo {

class TerminalHost : public Host {
public:
    // Takes the terminal (raw mode, alternate screen, signal handlers). Without a terminal on
    // stdout it writes one line to stderr and exits with status 2.
    static TerminalHost* start();
};

}  // namespace telvo
