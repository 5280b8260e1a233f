// SDL events pushed by a test or a benchmark, and a wait for the window host that each of them
// ends at once. SDL's dummy video driver has no wait of its own (SDL looks at its queue every
// millisecond instead): the host waits here through its probe's wait hook
// (host/window/window_probe.hpp), and whoever pushes, on any thread, pushes through push(),
// which wakes the wait once the event is in SDL's queue.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "host/posix/clock.hpp"

namespace telvo::testing {

class PushedEvents {
public:
    PushedEvents() {
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    }
    ~PushedEvents() {
        for (const int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    PushedEvents(const PushedEvents&) = delete;
    PushedEvents& operator=(const PushedEvents&) = delete;

    // Queues `event`, then wakes the wait: the byte is written only once the event is there.
    void push(SDL_Event event) const {
        SDL_PushEvent(&event);
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }

    // Until an event is queued, or until `until_us` of the host's clock (0: no limit). The
    // pipe is emptied before the queue is looked at: an event pushed after the look has its
    // byte still to come.
    void wait(std::uint64_t until_us) const {
        char drain[64];
        while (::read(wake_[0], drain, sizeof drain) > 0) {}
        // SDL_PollEvent's own marker of the end of a poll is no event to wake for.
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_POLLSENTINEL - 1) == SDL_TRUE ||
            SDL_HasEvents(SDL_POLLSENTINEL + 1, SDL_LASTEVENT) == SDL_TRUE)
            return;
        const std::uint64_t now = monotonic_clock_us();
        if (until_us != 0 && now >= until_us) return;
        const std::uint64_t left_us = until_us - now;
        const timespec timeout{static_cast<time_t>(left_us / 1'000'000U), static_cast<long>(left_us % 1'000'000U) * 1000L};
        pollfd readable{wake_[0], POLLIN, 0};
        ::ppoll(&readable, 1, until_us == 0 ? nullptr : &timeout, nullptr);
    }

private:
    int wake_[2] = {-1, -1};
};

}  // namespace telvo::testing
