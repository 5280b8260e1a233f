// A small file read whole: a drop file, a spool's log, an application to compare.
#pragma once

#include <cstddef>
#include <string>

namespace telvo::records {

struct SmallFileRead {
    // Bytes wanted at most: one more is read where the file has it, so that the caller can tell a
    // file that is too large from one that is exactly this size.
    std::size_t most_bytes;
    // A symbolic link in the last place is refused (ELOOP) when false.
    bool follow_links = true;
    // Anything but a regular file (a FIFO, a device, a directory) is refused (EINVAL) without
    // waiting on it when true.
    bool regular_only = false;
};

// The file's bytes appended to `content`; false with errno set when it cannot be opened or read.
bool read_small_file(const std::string& path, std::string& content, const SmallFileRead& how);

}  // namespace telvo::records
