// The drop file a board writes for a door: who the caller is, how the door reaches them, and how
// long they may stay. Three layouts, known by the file's name (in any case) and checked by their
// content; pure functions over the name and the bytes, so that every variant is a row of a table.
//
//   DOOR32.SYS    11 lines: comm type (0 local, 1 serial, 2 telnet), comm or socket handle, baud,
//                 BBS name, user number, real name, handle, security level, minutes left,
//                 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics), node.
//   DOOR.SYS      31 or 52 lines: COMn: (COM0: local), baud, parity, node, ..., full name (10),
//                 ..., seconds left (18), minutes left (19), graphics GR / NG / 7E (20), screen
//                 length (21), ... and in the 52-line form the alias (36).
//   DORINFOn.DEF  13 lines: BBS name, sysop's first and last name, COMn, baud, networked,
//                 caller's first name (7) and last name (8), location, graphics (10: 0 ASCII,
//                 1 ANSI, ...), security level, minutes left (12), FOSSIL; its node is the n.
//
// Boards disagree, so the reading is tolerant: CR LF or LF, blanks around values, lines missing
// at the end past the ones the door needs, a time-left line that holds seconds (a number too
// large for minutes: more than a day's), a socket handle of -1 with comm type 2 (the caller is on
// standard input and output then). DOOR.SYS and DORINFO have no socket handle: their caller is
// on standard input and output whatever port they name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::door {

enum class Layout { door32, door_sys, dorinfo };

struct DropFile {
    Layout layout = Layout::door32;
    // A telnet socket inherited from the board, or -1: standard input and output (a local
    // session, a board's pty, or its standard-I/O door).
    int socket = -1;
    std::string real_name;
    std::string handle;  // the alias; the real name where the layout has none
    int node = 0;  // 0: not said
    std::optional<std::uint64_t> seconds_left;  // none: no limit said
    int screen_rows = 0;  // 0: not said
    // False where the drop file says the caller's terminal has no ANSI (ASCII only): the door
    // then talks to them in plain lines.
    bool ansi = true;
};

struct DropFileReading {
    std::optional<DropFile> file;
    std::string refusal;  // one line, without the program's name and the line end, when refused
    // Where a refused caller can still be told why (a caller without ANSI): their socket, or
    // standard output; neither for a file that is no drop file or a serial line.
    bool caller_reachable = false;
    int caller_socket = -1;
};

// The layout a file's name says (its last path component, in any case), or none.
std::optional<Layout> layout_of_name(std::string_view path);

// Reads `content` as the drop file named `path`.
DropFileReading read_drop_file(std::string_view path, std::string_view content);

// The caller's handle (untrusted) as a log line may hold it: control characters, blanks and
// every byte outside printable ASCII removed (a code page 437 letter would break the log's
// UTF-8), at most 32 bytes; "-" where nothing is left.
std::string loggable_handle(std::string_view handle);

}  // namespace telvo::door
