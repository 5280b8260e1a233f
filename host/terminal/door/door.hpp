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

// The character set the caller's client shows: --charset's word, or found (auto).
enum class Charset : std::uint8_t { automatic, cp437, utf8 };

// What a door on standard I/O knows of its terminal besides the client's answers: whether TERM
// names UTF-8, and whether the locale's character set is UTF-8.
struct LocalTerminal {
    bool term_says_utf8 = false;
    bool locale_is_utf8 = false;
};

// The door's rules for its caller's session, which the terminal host calls.
class DoorPolicy final : public SessionPolicy {
public:
    // With a charset given, glyphs go out in it. Found (automatic): UTF-8 where the terminal
    // type the client names says so (or, on standard I/O, TERM), else where the probe of the
    // start-up says the client showed a two-byte UTF-8 character in one cell; code page 437 where
    // it showed two; where the probe had no answer, UTF-8 only for a standard-I/O door whose
    // locale is UTF-8, else code page 437.
    explicit DoorPolicy(Charset charset, LocalTerminal local = {});

    // A board's caller: the 16 colours of SGR, the client's own cursor, no marks around frames.
    RenderOptions first_options() const override;
    // DA1, the one query an ANSI-BBS client may answer; before it the charset's probe where the
    // charset is to be found.
    std::string_view capability_request() const override;
    // Palette mode where the client is CTerm's (it takes OSC 4 and gives itself back on OSC 104);
    // the glyphs chosen as above.
    RenderOptions options_after_query(RenderOptions options, const TerminalCapabilities& found,
                                      const char* terminal_type) override;
    GlyphEncoding glyphs_for(const char* terminal_type) override;
    // The glyphs in use, for the session's log line.
    GlyphEncoding glyphs() const { return glyphs_; }

    // The session's time runs out at `end_us` (monotonic): from one minute before, row 25 says
    // so over the screen; at it, the session ends (status 0, time_up_line to the caller).
    void set_time_limit(std::uint64_t end_us);
    static constexpr std::uint64_t time_warning_us = 60'000'000;
    static constexpr std::string_view time_warning = " One minute left: the board ends this session then. ";
    static constexpr std::uint8_t time_warning_attribute = 0x4F;  // bright white on red
    // The warning's time until the warning shows, then the end; 0 without a limit.
    std::uint64_t next_time_event_us() const override;
    bool time_is_up(std::uint64_t now_us) const override;
    const Frame& shown(const Frame& frame, std::uint64_t now_us) override;

    // Ctrl-C 130, the time run out 0, no key for the idle limit and a lost connection 129, a
    // signal N from outside 128 + N; each but the lost connection with a line for the caller.
    SessionEnding ending(SessionEnd why, int signal_number, std::uint64_t idle_limit_us) const override;
    static constexpr std::string_view time_up_line = "Your time on the board is up.";

private:
    Charset charset_;
    LocalTerminal local_;
    GlyphEncoding glyphs_;
    std::uint64_t time_limit_us_ = 0;  // 0: none
    bool time_warning_shown_ = false;
    std::unique_ptr<Cell[]> warned_cells_;  // the frame with the warning on row 25
    Frame warned_frame_{};
};

struct DoorOptions {
    std::string drop_file;
    Charset charset = Charset::automatic;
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
// Logs the end of a plain session as the host's end logs a session on the screen; `utf8`: its
// lines went out in UTF-8 (the log's charset=).
void end_plain_session(int status, bool utf8);
DoorStart start(const DoorOptions& options);

// What the caller is told when the spool cannot take the session (the sysop reads why on
// standard error and in the log).
inline constexpr std::string_view cannot_save_line = "The application cannot be saved here; please tell the sysop.";

// Appends `line` to `log` in one write under an exclusive flock, never through a symbolic link
// and only into a regular file (opened without waiting); false (errno set: ELOOP for a link,
// EINVAL or ENXIO for a FIFO or device) when it cannot.
bool append_log_line(const std::string& log, const std::string& line);

}  // namespace telvo::door
