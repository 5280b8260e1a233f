// The terminal host: the program full screen in the terminal it was started from.
//
// The terminal is taken as a list of steps (raw mode with the interrupt keys kept, the alternate
// screen, autowrap off, the cursor hidden), each with its inverse, and given back in reverse on
// every way out: the program's end, Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, Ctrl-Z (taken again on
// resume) and a crash. Signal handlers only record; the main flow acts on what they recorded in
// its waits, which poll the keyboard and a self-pipe together. A crash sends one fixed restoring
// byte string and the saved terminal mode from the handler, then dies of the same signal.
#pragma once

#include <optional>

#include "console/host_side.hpp"
#include "host/terminal/colour.hpp"
#include "host/posix/posix_files.hpp"

namespace telvo {

class TerminalHost final : public PosixFileHost {
public:
    // Takes the terminal (raw mode, alternate screen, signal handlers). Without a terminal on
    // stdout it writes one line to stderr and exits with status 2. The colour mode is the one
    // given, or else the one TERM and COLORTERM name.
    static TerminalHost* start(std::optional<ColourMode> colours = std::nullopt);

    void present(const Frame& frame) override;
    bool key_available() override;
    std::uint8_t read_key(const Frame& frame) override;
    std::uint64_t now_us() override;
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override;
    void start_tick(TickHook hook) override;
    void stop_tick() override;
    // Gives the terminal back, writes the screen's last lines on the normal screen, and exits.
    [[noreturn]] void end_process(int status, const Frame& frame) override;

private:
    TerminalHost() = default;
};

}  // namespace telvo
