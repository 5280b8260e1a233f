// Finding the applications: the files and directories named on the command line, directories
// searched in name order to the bottom for files named *.app (anything else in them, an index,
// a log, an export, is passed over without a word), hidden entries (a save in progress among
// them) skipped, symbolic links never followed. A file named on the line is read whatever its
// name. Every file is opened without waiting (a FIFO never holds the walk), read only when it is
// a regular file (at most one byte past 2,000) and recognised by its content; what is refused
// gets one line on standard error and marks the run refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/reader/application.hpp"

namespace telvo::apps {

// The connection an application came in on: from the sessions.log line of an SSH spool (a line
// with a dir that is not "-"), or from the row collect wrote for its copy into index.csv.
struct Connection {
    std::string time;  // as the log gives it
    std::string client;
};

// An application found: where, which role, when saved, and the connection it came in on.
struct Found {
    std::string path;
    int role = -1;
    std::time_t saved = 0;  // the file's modification time
    long saved_ns = 0;
    const Connection* connection = nullptr;  // none outside a spool's connection directory
    std::uint8_t bytes[application_bytes];
};

// Which applications a command is about (--role, --since, --until); all by default.
struct Filter {
    unsigned roles = 0;  // bit r: role r wanted; 0: every role
    bool has_since = false, has_until = false;
    std::time_t since = 0;  // saved at or after (whole seconds, as list shows the time)
    std::time_t until = 0;  // saved at or before
    bool admits(int role, std::time_t saved) const {
        return (roles == 0 || (roles >> role & 1U) != 0) && (!has_since || saved >= since) &&
               (!has_until || saved <= until);
    }
};

// The orders of list and show (--sort): by the time saved, by the file's path, or by role (in
// the carousel's order); ties go by time, then by path.
enum class SortKey { time, name, role };
template <typename Item>  // anything with path, role, saved and saved_ns
bool sorts_before(SortKey key, const Item& a, const Item& b) {
    if (key == SortKey::role && a.role != b.role) return a.role < b.role;
    if (key == SortKey::name && a.path != b.path) return a.path < b.path;
    if (a.saved != b.saved) return a.saved < b.saved;
    if (a.saved_ns != b.saved_ns) return a.saved_ns < b.saved_ns;
    return a.path < b.path;
}

class Catalogue {
public:
    // `program`: the name in front of every message.
    explicit Catalogue(const char* program) : program_(program) {}

    // Only the applications the filter admits reach `found`.
    void set_filter(const Filter& filter) { filter_ = filter; }

    // Walks `paths` and calls `found` for each application, in walk order.
    void walk(const std::vector<std::string>& paths, const std::function<void(const Found&)>& found);

    // Reads one named file (no walk): false, with its line written, when it is refused.
    bool read(const std::string& path, Found& out);

    // A directory the walk passes over (where collect gathers, when it lies inside a spool).
    void exclude_directory(dev_t device, ino_t inode) {
        excluded_device_ = device;
        excluded_inode_ = inode;
        has_excluded_ = true;
    }

    // Whether any file was refused.
    bool refused() const { return refused_; }
    // A line on standard error for `path`, and the run marked refused.
    void refuse(const std::string& path, const std::string& what);

private:
    void walk_path(const std::string& path, const std::function<void(const Found&)>& found);
    void walk_directory(const std::string& path, const std::function<void(const Found&)>& found);
    const Connection* connection_of(const std::string& path);
    void read_log(const std::string& spool, std::unordered_map<std::string, Connection>& connections);
    void read_index(const std::string& collection, std::unordered_map<std::string, Connection>& connections);

    const char* program_;
    Filter filter_;
    bool refused_ = false;
    bool has_excluded_ = false;
    dev_t excluded_device_ = 0;
    ino_t excluded_inode_ = 0;
    Found scratch_;
    // Spool or collection directory -> connection directory name (from sessions.log), or
    // "<role>/<copy>.app" (from index.csv) -> its connection.
    std::map<std::string, std::unordered_map<std::string, Connection>> spools_;
};

}  // namespace telvo::apps
