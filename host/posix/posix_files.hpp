// The output file primitives of a host on a POSIX system: the console's write-then-rename runs on
// these. A host that writes real files derives from PosixFileHost.
#pragma once

#include "console/host_side.hpp"

namespace telvo {

class PosixFileHost : public Host {
public:
    int file_create_exclusive(const char* name) override;
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override;
    bool file_close(int handle) override;
    bool file_rename(const char* from, const char* to) override;
    void file_remove(const char* name) override;
};

}  // namespace telvo
