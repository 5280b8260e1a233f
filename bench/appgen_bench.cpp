// The program as the bench runs it: the same driver and the same terminal host as telvo-appgen,
// with two additions the normal build does not have. A replaced global operator new counts every
// allocation of the process, and a thin host in front of the terminal host appends each changed
// frame to the frame log before the terminal host shows it. Logging the frames at the Host
// interface, rather than decoding the terminal's bytes, gives the bench exactly the cells and the
// palette the renderer was given; the bench then re-encodes them through its own Renderer to pair
// each one with its bytes on the pty, and checks that the two agree byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "bench/frame_log.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_probe.hpp"
#include "support/counting_allocator.hpp"

namespace telvo::bench {
namespace {

class LoggingHost final : public Host {
public:
    LoggingHost(TerminalHost& real, int log_fd) : real_(real), log_fd_(log_fd) {}

    void present(const Frame& frame) override {
        log(frame, RecordKind::frame);
        real_.present(frame);
    }
    bool key_available() override { return real_.key_available(); }
    std::uint8_t read_key(const Frame& frame) override {
        log(frame, RecordKind::frame);  // the terminal host presents it before it waits
        return real_.read_key(frame);
    }
    std::uint64_t now_us() override { return real_.now_us(); }
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override {
        real_.sleep_until_us(deadline_us, frame);
    }
    void start_tick(TickHook hook) override { real_.start_tick(hook); }
    void stop_tick() override { real_.stop_tick(); }
    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override {
        return real_.file_create_temporary(target, name_out, capacity);
    }
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override {
        return real_.file_write(handle, bytes, count);
    }
    bool file_close(int handle) override { return real_.file_close(handle); }
    bool file_rename(const char* from, const char* to) override { return real_.file_rename(from, to); }
    void file_remove(const char* name) override { real_.file_remove(name); }
    [[noreturn]] void end_process(int status, const Frame& frame) override {
        log(frame, RecordKind::end);
        if (log_fd_ >= 0) ::close(log_fd_);
        real_.end_process(status, frame);
        std::_Exit(status);  // not reached: the terminal host ends the process
    }

private:
    void log(const Frame& frame, RecordKind kind) {
        if (log_fd_ < 0) return;
        const bool same = has_last_ && kind == RecordKind::frame &&
                          std::memcmp(last_.cells, frame.cells, sizeof last_.cells) == 0 &&
                          std::memcmp(last_.palette, frame.palette, sizeof last_.palette) == 0 &&
                          last_.cursor_column == frame.cursor_column && last_.cursor_row == frame.cursor_row &&
                          (last_.cursor_visible != 0) == frame.cursor_visible;
        if (same) return;
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        last_.at_us = static_cast<std::uint64_t>(t.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(t.tv_nsec) / 1000U;
        const testing::AllocationCount so_far = testing::allocations_so_far();
        last_.allocations = so_far.calls;
        last_.allocated_bytes = so_far.bytes;
        last_.kind = kind;
        last_.cursor_column = static_cast<std::uint8_t>(frame.cursor_column);
        last_.cursor_row = static_cast<std::uint8_t>(frame.cursor_row);
        last_.cursor_visible = frame.cursor_visible ? 1 : 0;
        last_.input_dropped = static_cast<std::uint32_t>(TerminalProbe::dropped_input_bytes(real_));
        std::memcpy(last_.cells, frame.cells, sizeof last_.cells);
        std::memcpy(last_.palette, frame.palette, sizeof last_.palette);
        has_last_ = true;
        const auto* bytes = reinterpret_cast<const char*>(&last_);
        std::size_t left = sizeof last_;
        while (left > 0) {
            const ssize_t n = ::write(log_fd_, bytes, left);
            if (n <= 0) {
                ::close(log_fd_);  // a log cut short is seen by the bench; the run goes on
                log_fd_ = -1;
                return;
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    TerminalHost& real_;
    int log_fd_;
    FrameRecord last_{};
    bool has_last_ = false;
};

}  // namespace
}  // namespace telvo::bench

int main() {
    const char* log_path = std::getenv(telvo::bench::frame_log_variable);
    const int log_fd = log_path != nullptr ? ::open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    const telvo::TerminalStart started = telvo::TerminalHost::start();
    if (started.host == nullptr) {
        std::fprintf(stderr, "appgen_bench: %s\n", started.error.c_str());
        return 2;
    }
    telvo::TerminalHost* terminal = started.host;
    static telvo::bench::LoggingHost host(*terminal, log_fd);
    telvo::console_init(host);
    telvo::main_routine();
    telvo::end_process(1);
}
