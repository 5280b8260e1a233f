// sessions.log, the one line a connection leaves in a spool, written by the door (and, in the same
// form, by the SSH service's wrapper script) and read back by telvo-apps:
//
//   2026-12-22T12:00:00Z client=192.0.2.7 dir=20261222T120000Z-Xy12Ab34 saved=1 status=0
//
// The connection's start in UTC first, then key=value words in the writer's order. A reader
// passes over keys it does not know, so a writer may add keys at the end. A session whose save
// failed ends its line with the system's reason for it, by the errno's name: error=EACCES.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::records {

struct SessionField {
    std::string key;
    std::string value;
};

struct SessionLine {
    std::string time;  // as written: 2026-12-22T12:00:00Z
    std::vector<SessionField> fields;  // in the order of the line
    // The value of `key` (the last one where the line repeats it), or nullptr.
    const std::string* find(std::string_view key) const;
};

// The line, ended by "\n". Each value is one word whatever it holds: an empty one is written "-",
// and a byte that would end a word or the line (a blank, a control character) is written "_".
std::string write_session_line(std::time_t start, const std::vector<SessionField>& fields);

// Reads one line (with or without its "\n" or "\r\n"): words are split by blanks and tabs, the
// first is the time, every later one with a "=" is a field (its value may hold "=" too), and a
// word without one is passed over. False, with `out` cleared, when the line does not begin with
// a time in the written form.
bool parse_session_line(std::string_view line, SessionLine& out);

// The name of an errno value, as the error key gives it ("EACCES"), or "E" and its number for
// one the C library has no name for.
std::string error_name(int error);

}  // namespace telvo::records
