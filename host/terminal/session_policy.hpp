// What a session over another party's terminal adds to the terminal host: how the client is drawn
// for and asked what it can do, and when the session's time runs out. A board's door has one
// (host/terminal/door/door.hpp); the program over its own terminal has none, and the host follows
// the terminal's environment instead. The host calls it from the main flow at the points named
// here and keeps the rest: the transport, the drawing, the decoding, giving the terminal back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/host_side.hpp"
#include "host/ansi/renderer.hpp"
#include "host/terminal/capabilities.hpp"

namespace telvo {

// Why a session ends other than by the program's own end.
enum class SessionEnd : std::uint8_t {
    interrupted,  // Ctrl-C: the client's interrupt, or SIGINT from its terminal's driver
    time_up,  // the session's time ran out
    idle,  // no key for the idle limit
    hung_up,  // the connection or the terminal went away
    signalled,  // another signal that ends a process, sent from outside
};

// How such a session ends: the exit status its parent (the board) sees, and the one line the
// caller is shown before the connection closes (empty for none).
struct SessionEnding {
    int status = 0;
    std::string line;
};

class SessionPolicy {
public:
    virtual ~SessionPolicy() = default;

    // The options frames are drawn with before the client has been asked anything.
    virtual RenderOptions first_options() const = 0;
    // What the start-up asks of the client (capabilities.hpp).
    virtual std::string_view capability_request() const = 0;
    // The options once the client has answered (`found`), with the terminal type it named by
    // then (null for none).
    virtual RenderOptions options_after_query(RenderOptions options, const TerminalCapabilities& found,
                                              const char* terminal_type) = 0;
    // The glyphs for a terminal type named after the start-up's wait.
    virtual GlyphEncoding glyphs_for(const char* terminal_type) = 0;

    // The session's time: the next moment at which what it does changes (a notice appears, the
    // time runs out; 0 for never), which the host's waits end at; whether the time has run out
    // at `now_us` (the program then ends by ending(SessionEnd::time_up)); and `frame` as it is shown at
    // `now_us`, with the session's notice over it where there is one.
    virtual std::uint64_t next_time_event_us() const = 0;
    virtual bool time_is_up(std::uint64_t now_us) const = 0;
    virtual const Frame& shown(const Frame& frame, std::uint64_t now_us) = 0;

    // How the session ends for `why` (`signal_number` for signalled; `idle_limit_us` the idle
    // limit in force). The host gives the terminal back, shows the line where the connection is
    // still open and exits with the status: a session's end is an exit status, never a signal the
    // process sends itself.
    virtual SessionEnding ending(SessionEnd why, int signal_number, std::uint64_t idle_limit_us) const = 0;
};

}  // namespace telvo
