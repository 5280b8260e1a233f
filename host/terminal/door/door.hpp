// The program as a board's door: the drop file read, the caller reached (their telnet socket, or
// standard input and output), the session's directory made, and the terminal host started over
// that connection in the ANSI-BBS dialect with code page 437 glyphs.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "host/terminal/terminal_host.hpp"

namespace telvo::door {

// No key for this long ends a door's session as a hang-up does, unless --idle says otherwise.
inline constexpr std::uint64_t default_idle_us = 10ULL * 60'000'000ULL;

// The idle limit of a door's session: --idle's when the line gave it (0 there: none), else the
// default.
constexpr std::uint64_t idle_limit_us(bool idle_given, std::uint64_t idle_us) {
    return idle_given ? idle_us : default_idle_us;
}

struct DoorOptions {
    std::string drop_file;
    std::string spool;  // empty: the working directory the board starts the door in
};

// The door started: its host; or none, the one line for standard error (without "telvo-appgen: "
// and the line end; the caller's connection, where there is one, has been told already) and the
// status to end with: 2 for a drop file refused, 1 for a spool where the session's directory
// cannot be made.
struct Started {
    TerminalHost* host = nullptr;
    std::string error;
    int status = 0;
};
Started start(const DoorOptions& options);

// The session's directory's name: the start in UTC, then a dash and eight random characters
// (mkdtemp's), as the SSH service makes them.
std::string session_directory_template(std::time_t start);

// Appends `line` to `log` in one write under an exclusive flock, never through a symbolic link;
// false (errno set: ELOOP for a link) when it cannot.
bool append_log_line(const std::string& log, const std::string& line);

}  // namespace telvo::door
