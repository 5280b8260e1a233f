// A connection's directory in a spool, as the SSH service, the door and the web service make it:
// SPOOL/<the start in UTC>-<eight random letters and digits>/, mode 0700.
#pragma once

#include <ctime>
#include <string>

namespace telvo::records {

// The characters the random part is drawn from.
inline constexpr char session_directory_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Makes a new directory for a connection started at `start` (all eight characters drawn afresh
// from getrandom: glibc's mkdtemp would vary only the last six of eight X's) and returns its
// path; an empty string, errno set, when none could be made.
std::string make_session_directory(const std::string& spool, std::time_t start);

}  // namespace telvo::records
