// Finding the applications: the files and directories named on the command line, directories
// searched in name order to the bottom, hidden entries (a save in progress among them) skipped,
// symbolic links never followed. Every file is read (at most one byte past 2,000) and recognised
// by its content; what is refused gets one line on standard error and marks the run refused.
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

// One connection of an SSH spool, from its sessions.log line: a line with a dir that is not "-".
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

class Catalogue {
public:
    // `program`: the name in front of every message.
    explicit Catalogue(const char* program) : program_(program) {}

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

    const char* program_;
    bool refused_ = false;
    bool has_excluded_ = false;
    dev_t excluded_device_ = 0;
    ino_t excluded_inode_ = 0;
    Found scratch_;
    // Spool directory -> connection directory name -> its connection.
    std::map<std::string, std::unordered_map<std::string, Connection>> spools_;
};

}  // namespace telvo::apps
