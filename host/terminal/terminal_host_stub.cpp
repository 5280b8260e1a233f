// Stand-in until the terminal host lands.
#include <cstdio>
#include <cstdlib>

#include "host/terminal/terminal_host.hpp"

namespace telvo {
TerminalHost* TerminalHost::start() {
    std::fputs("telvo-appgen: the terminal host is not built yet\n", stderr);
    std::exit(2);
}
}  // namespace telvo
