/*
 * Turns the monotonic clock into plain integers and sleeps on that same clock, so a deadline can
 * be computed from a reading.
 */
#include "host/posix/clock.hpp"

#include <cerrno>
#include <ctime>

namespace telvo {

std::uint64_t monotonic_clock_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(t.tv_nsec);
}

std::uint64_t monotonic_clock_us() { return monotonic_clock_ns() / 1000U; }

void sleep_until_monotonic_us(std::uint64_t deadline_us) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(deadline_us / 1'000'000U);
    t.tv_nsec = static_cast<long>(deadline_us % 1'000'000U) * 1000L;
    // The deadline is absolute, so resuming after a signal adds no delay.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {}
}

}  // namespace telvo
