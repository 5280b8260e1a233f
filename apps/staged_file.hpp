// A file of telvo-apps' output (an export, a CSV, a copy, the index) staged as the program stages
// an application: written into a hidden temporary file beside the target, which takes the name
// only when every byte is written. An existing file keeps its name
// unless replacing it is asked for; the name is taken with link(), so that a file made meanwhile
// by someone else is not overwritten either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace telvo::apps {

// `path` as a directory, with every missing one on the way made (mode `mode` less the umask), as
// mkdir -p makes them; false with `error` ("<the one that could not be made>: <why>") otherwise.
// `last_may_be_link`: whether the last may be a symbolic link to a directory.
bool make_directories(const std::string& path, unsigned mode, bool last_may_be_link, std::string& error);

class StagedFile {
public:
    // The file `name` in `directory`; `replace`: an existing one may be replaced. Its
    // permissions: `mode` less the umask.
    StagedFile(const std::string& directory, const std::string& name, bool replace, unsigned mode = 0666);
    ~StagedFile();  // removes the temporary file when commit was not reached
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(const std::string& bytes);
    void write(const std::vector<std::uint8_t>& bytes);
    // Closes and names the file; false with `error` ("<path>: <what>") when anything failed. The
    // modification time is set to `mtime_s` first when it is not negative.
    bool commit(std::string& error, long long mtime_s = -1, long mtime_ns = 0);
    // The name it takes (or has taken).
    const std::string& path() const { return path_; }

private:
    void write(const void* bytes, std::size_t count);

    std::string path_;
    std::string temporary_;
    bool replace_;
    int fd_ = -1;
    int errno_ = 0;  // the first failure
};

}  // namespace telvo::apps
