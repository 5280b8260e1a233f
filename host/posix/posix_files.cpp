// The POSIX file primitives.
#include "host/posix/posix_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace telvo {

namespace {

// The temporary file being written. The name is complete before the flag is set, and the flag
// is cleared before the name changes, so a handler that sees the flag sees a whole name.
char in_progress_name[4096];
std::atomic<bool> in_progress{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the crash handler reads the flag");

void set_in_progress(const char* name) {
    in_progress.store(false);
    const std::size_t length = std::strlen(name);
    if (length >= sizeof in_progress_name) return;
    std::memcpy(in_progress_name, name, length + 1);
    in_progress.store(true);
}

void clear_in_progress() { in_progress.store(false); }

// Gives a replacement the owner, group and permissions of the file it replaces. The owner comes
// first: a change of owner may clear permission bits. A file the owner of which cannot be kept (a
// user replacing another user's file they may write) is not saved: the earlier one stays theirs.
bool take_over(int handle, uid_t owner, gid_t group, mode_t mode) {
    struct stat made {};
    if (::fstat(handle, &made) != 0) return false;
    // Where ownership is already right (or fixed by the file system), nothing is asked for.
    if ((made.st_uid != owner || made.st_gid != group) && ::fchown(handle, owner, group) != 0) return false;
    return ::fchmod(handle, mode) == 0;
}

}  // namespace

bool PosixFileHost::temporary_suffix(char* out, std::size_t length) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned letters = sizeof alphabet - 1;
    // Bytes at or above the largest multiple of 62 are drawn again, so that every character
    // is equally likely.
    constexpr unsigned fair_limit = 256 / letters * letters;
    std::size_t filled = 0;
    while (filled < length) {
        unsigned char bytes[32];
        const ssize_t got = ::getrandom(bytes, sizeof bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        for (ssize_t k = 0; k < got && filled < length; ++k)
            if (bytes[k] < fair_limit) out[filled++] = alphabet[bytes[k] % letters];
    }
    return true;
}

void PosixFileHost::note_failure() {
    const int error = errno;
    failed_save_error_ = error;
    failed_save_path_.clear();
    if (!target_.empty() && target_[0] != '/') {
        char directory[4096];
        if (::getcwd(directory, sizeof directory) != nullptr) {
            failed_save_path_ = directory;
            if (failed_save_path_.back() != '/') failed_save_path_ += '/';
        }
    }
    failed_save_path_ += target_;
    errno = error;
}

int PosixFileHost::file_create_temporary(const char* target, char* name_out, std::size_t capacity) {
    target_ = target;
    const int handle = create_temporary(target, name_out, capacity);
    if (handle < 0) note_failure();
    return handle;
}

int PosixFileHost::create_temporary(const char* target, char* name_out, std::size_t capacity) {
    // What the save replaces: a regular file gives its permissions, owner and group, and one the
    // user may not write stops the save, as opening it for writing would. A symbolic link is
    // replaced itself, never followed; a directory cannot be replaced.
    mode_t replaced_mode = 0;
    uid_t replaced_owner = 0;
    gid_t replaced_group = 0;
    bool replaces_file = false;
    struct stat found {};
    if (::lstat(target, &found) == 0) {
        if (S_ISDIR(found.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        if (S_ISREG(found.st_mode)) {
            if (::faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0) return -1;
            replaced_mode = found.st_mode & 0777;
            replaced_owner = found.st_uid;
            replaced_group = found.st_gid;
            replaces_file = true;
        }
    } else if (errno != ENOENT) {
        return -1;
    }

    const std::size_t prefix_length = std::strlen(target) + 2;  // ".<target>."
    if (prefix_length + temporary_suffix_length + 1 > capacity) {
        errno = ENAMETOOLONG;
        return -1;
    }
    name_out[0] = '.';
    std::memcpy(name_out + 1, target, prefix_length - 2);
    name_out[prefix_length - 1] = '.';
    name_out[prefix_length + temporary_suffix_length] = '\0';
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        if (!temporary_suffix(name_out + prefix_length, temporary_suffix_length)) {
            errno = EAGAIN;
            return -1;
        }
        // A replacement is private until it has the permissions of what it replaces; a new
        // file has the ordinary ones, 0666 less the umask, from the start.
        const int handle =
            ::open(name_out, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replaces_file ? 0600 : 0666);
        if (handle < 0) {
            // Only a name already taken is worth another try; any other failure is final.
            if (errno == EEXIST) continue;
            return -1;
        }
        set_in_progress(name_out);
        if (replaces_file && !take_over(handle, replaced_owner, replaced_group, replaced_mode)) {
            const int error = errno;
            ::close(handle);
            PosixFileHost::file_remove(name_out);
            errno = error;
            return -1;
        }
        return handle;
    }
    errno = EEXIST;
    return -1;
}

bool PosixFileHost::file_write(int handle, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(handle, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            note_failure();
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PosixFileHost::file_close(int handle) {
    // The bytes are on the disk before the file takes its name.
    const bool synced = ::fsync(handle) == 0;
    if (!synced) note_failure();
    const bool closed = ::close(handle) == 0;
    if (synced && !closed) note_failure();
    return synced && closed;
}

bool PosixFileHost::file_rename(const char* from, const char* to) {
    const bool renamed = std::rename(from, to) == 0;
    if (renamed) clear_in_progress();
    if (!renamed) note_failure();
    return renamed;
}

void PosixFileHost::file_remove(const char* name) {
    ::unlink(name);
    clear_in_progress();
}

void posix_ignore_write_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void posix_remove_file_in_progress() {
    if (in_progress.exchange(false)) ::unlink(in_progress_name);
}

}  // namespace telvo
