// telvo-appgen: the application generator in the terminal it is started from.
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "host/terminal/terminal_host.hpp"

int main() {
    telvo::TerminalHost* host = telvo::TerminalHost::start();  // exits with status 2 without a terminal
    telvo::console_init(*host);
    telvo::main_routine();
    // main_routine returns only when the application file could not be written.
    telvo::end_process(1);
}
