// The page the plain conversation saves: the typed page (typed_page.hpp) on a host whose files
// are the POSIX ones, in the current directory.
#include <cstdint>
#include <cstdlib>

#include "console/host_side.hpp"
#include "host/posix/posix_files.hpp"
#include "plain/page.hpp"
#include "plain/typed_page.hpp"

namespace telvo::plain {

namespace {

// The POSIX file side alone: the rest of its host is never called.
class PosixFiles final : public PosixFileHost {
public:
    void present(const Frame&) override {}
    bool key_available() override { return false; }
    std::uint8_t read_key(const Frame&) override { return 0; }
    std::uint64_t now_us() override { return 0; }
    void sleep_until_us(std::uint64_t, const Frame&) override {}
    void start_tick(TickHook) override {}
    void stop_tick() override {}
    [[noreturn]] void end_process(int status, const Frame&) override { std::exit(status); }
};

class PlainHost final : public TypedPageHost {
public:
    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override {
        return files_.file_create_temporary(target, name_out, capacity);
    }
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override {
        return files_.file_write(handle, bytes, count);
    }
    bool file_close(int handle) override { return files_.file_close(handle); }
    bool file_rename(const char* from, const char* to) override { return files_.file_rename(from, to); }
    void file_remove(const char* name) override { files_.file_remove(name); }
    [[noreturn]] void end_process(int status, const Frame&) override { std::exit(status); }

private:
    PosixFiles files_;
};

PlainHost host;

}  // namespace

void bind_console() {
    posix_ignore_write_signals();
    console_init(host);
}

bool save_application(RoleIndex role, const Answer* answers, int count) {
    return type_application(host, role, answers, count);
}

}  // namespace telvo::plain
