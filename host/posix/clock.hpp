// The hosts' one clock: CLOCK_MONOTONIC, which never goes back and does not count a suspended
// machine's sleep as the program's own. std::chrono::steady_clock reads the same clock here, so
// a time of it is also a steady_clock time (the tick thread's waits use it so).
#pragma once

#include <cstdint>

namespace telvo {

std::uint64_t monotonic_clock_ns();
std::uint64_t monotonic_clock_us();
// Sleeps until `deadline_us` of the clock has come (at once when it has), whatever signals
// interrupt the sleep.
void sleep_until_monotonic_us(std::uint64_t deadline_us);

}  // namespace telvo
