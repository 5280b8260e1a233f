// The output file primitives of a host on a POSIX system: the console's write-then-rename runs on
// these. A host that writes real files derives from PosixFileHost.
//
// The temporary file has a random name (getrandom), is created exclusively and never through a
// symbolic link, so that names planted in a shared directory can neither redirect a save nor,
// short of guessing, stop one. Its name is kept in a fixed buffer from its creation until it is
// renamed or removed, so that a crash handler can remove it too.
#pragma once

#include <cstddef>
#include <string>

#include "console/host_side.hpp"

namespace telvo {

class PosixFileHost : public Host {
public:
    // The names a save keeps get their room now, so that a save allocates nothing.
    PosixFileHost() {
        target_.reserve(file_name_room);
        failed_save_path_.reserve(path_room + file_name_room);
    }

    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override;
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override;
    bool file_close(int handle) override;
    bool file_rename(const char* from, const char* to) override;
    void file_remove(const char* name) override;

    // The last save that failed, for the host's report at the end (the screen shows the
    // program's message alone): the system's reason (errno; 0 for none) and the file's path, the
    // working directory's at the time before a relative name.
    int failed_save_error() const { return failed_save_error_; }
    const std::string& failed_save_path() const { return failed_save_path_; }

    static constexpr std::size_t file_name_room = 256;  // NAME_MAX and its end
    static constexpr std::size_t path_room = 4096;  // the working directory, as note_failure reads it
    // Names tried before a save gives up on a directory full of taken ones.
    static constexpr int temporary_name_tries = 64;
    // The characters after ".<target>." in a temporary name.
    static constexpr std::size_t temporary_suffix_length = 8;

protected:
    // Notes `errno` as the reason the save of `target_` failed, and hands it back.
    void note_failure();

    // Fills `out` with `length` characters of a fresh name, each a letter or a digit: random
    // here; a test host may give a known sequence. False when no name can be had.
    virtual bool temporary_suffix(char* out, std::size_t length);

private:
    int create_temporary(const char* target, char* name_out, std::size_t capacity);

    std::string target_;  // the save under way
    int failed_save_error_ = 0;
    std::string failed_save_path_;
};

// Sets SIGPIPE and SIGXFSZ to be ignored: a write past the file size limit or into a closed pipe
// then fails with EFBIG or EPIPE, which the caller handles, rather than ending the process.
void posix_ignore_write_signals();

// Removes the temporary file being written, if any. Async-signal-safe: for crash handlers.
void posix_remove_file_in_progress();

}  // namespace telvo
