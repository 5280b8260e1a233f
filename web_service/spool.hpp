// The spool as the SSH service and the door lay it out: a directory of its own for each
// application, SPOOL/<UTC time>-<eight random characters>/ (mode 0700), the file in it under the
// program's name, and one line for it in SPOOL/sessions.log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace telvo::web_service {

// The bytes the spool's file system still gives an unprivileged writer; -1 when it cannot say.
std::int64_t spool_free_bytes(const std::string& spool);

// One line of sessions.log in the SSH service's form, ended by a newline:
//   2026-12-22T12:00:00Z client=192.0.2.7 dir=20261222T120000Z-Xy12Ab34 saved=1 status=0
std::string session_log_line(std::time_t start, const std::string& client, const std::string& directory);

struct Kept {
    bool ok = false;
    std::string directory;  // the connection directory's name within the spool
    std::string error;      // what failed, for the service's own log
    bool logged = false;    // the line reached sessions.log
};

// Keeps one application: the directory made, the file written whole under a hidden temporary
// name, flushed, and only then renamed to `name` (so a reader of the spool never sees a part of
// it), then the log line appended. A failure before the rename leaves nothing behind.
Kept keep_application(const std::string& spool, const std::string& name, const std::uint8_t* bytes, std::size_t size,
                      const std::string& client, std::time_t start);

}  // namespace telvo::web_service
