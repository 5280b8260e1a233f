// The program as a board's door: the drop file read, the caller reached (their telnet socket, or
// standard input and output), the session's directory made, and the terminal host started over
// that connection by the door's rules: the ANSI-BBS dialect with code page 437 glyphs, and the
// time the board gives the caller.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "host/terminal/session_policy.hpp"
#include "host/terminal/terminal_host.hpp"

namespace telvo::door {

// No key for this long ends a door's session as a hang-up does, unless --idle says otherwise.
inline constexpr std::uint64_t default_idle_us = 10ULL * 60'000'000ULL;

// The idle limit of a door's session: --idle's when the line gave it (0 there: none), else the
// default.
constexpr std::uint64_t idle_limit_us(bool idle_given, std::uint64_t idle_us) {
    return idle_given ? idle_us : default_idle_us;
}

// Whether a client's terminal type says it shows UTF-8 rather than code page 437: a name that
// holds "utf8" or "utf-8", in any case ("xterm-utf8", "ANSI-UTF-8").
bool terminal_type_says_utf8(const char* terminal_type);

// The door's rules for its caller's session, which the terminal host calls.
class DoorPolicy final : public SessionPolicy {
public:
    // Glyphs go out as `glyphs` until the client's terminal type says it takes UTF-8.
    explicit DoorPolicy(GlyphEncoding glyphs) : glyphs_(glyphs) {}

    // A board's caller: the 16 colours of SGR, the client's own cursor, no marks around frames.
    RenderOptions first_options() const override;
    // DA1 alone, the one query an ANSI-BBS client may answer.
    std::string_view capability_request() const override;
    // Palette mode where the client is CTerm's (it takes OSC 4 and gives itself back on OSC 104);
    // UTF-8 glyphs where the terminal type named says so.
    RenderOptions options_after_query(RenderOptions options, const TerminalCapabilities& found,
                                      const char* terminal_type) const override;
    GlyphEncoding glyphs_for(const char* terminal_type) const override;

    // The session's time runs out at `end_us` (monotonic): from one minute before, row 25 says
    // so over the screen; at it, the program ends as Ctrl-C ends it.
    void set_time_limit(std::uint64_t end_us);
    static constexpr std::uint64_t time_warning_us = 60'000'000;
    static constexpr std::string_view time_warning = " One minute left: the board ends this session then. ";
    static constexpr std::uint8_t time_warning_attribute = 0x4F;  // bright white on red
    // The warning's time until the warning shows, then the end; 0 without a limit.
    std::uint64_t next_time_event_us() const override;
    bool time_is_up(std::uint64_t now_us) const override;
    const Frame& shown(const Frame& frame, std::uint64_t now_us) override;

private:
    GlyphEncoding glyphs_;
    std::uint64_t time_limit_us_ = 0;  // 0: none
    bool time_warning_shown_ = false;
    std::unique_ptr<Cell[]> warned_cells_;  // the frame with the warning on row 25
    Frame warned_frame_{};
};

struct DoorOptions {
    std::string drop_file;
    std::string spool;  // empty: the working directory the board starts the door in
};

// The door started: its host; or none, the one line for standard error (without "telvo-appgen: "
// and the line end; the caller's connection, where there is one, has been told already) and the
// status to end with: 2 for a drop file refused, 1 for a spool where the session's directory
// cannot be made.
struct DoorStart {
    TerminalHost* host = nullptr;
    std::string error;
    int status = 0;
    // A caller without ANSI: no host, but their connection, for the plain lines (in code page
    // 437, CR LF; `echo`: the door echoes what they type), and end_plain_session at the end.
    std::unique_ptr<Transport> plain;
    bool plain_echo = false;
};
// Logs the end of a plain session as the host's end logs a session on the screen.
void end_plain_session(int status);
DoorStart start(const DoorOptions& options);

// The session's directory's name: the start in UTC, then a dash and eight random characters
// (mkdtemp's), as the SSH service makes them.
std::string session_directory_template(std::time_t start);

// Appends `line` to `log` in one write under an exclusive flock, never through a symbolic link;
// false (errno set: ELOOP for a link) when it cannot.
bool append_log_line(const std::string& log, const std::string& line);

}  // namespace telvo::door
