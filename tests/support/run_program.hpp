// Runs the whole program on a headless host, from a key script to its end.
#pragma once

#include <cstdint>

#include "host/headless/headless_host.hpp"

namespace telvo::testing {

struct RunResult {
    bool ended = false;  // end_process was called
    int status = -1;
    bool returned = false;  // the main routine returned (the file error path)
    bool script_ended = false;  // the run waited for a key that never came, or ran out of time
    std::uint64_t end_us = 0;
};

// Resets the program's state, binds the console to `host` (with still screens when `still`) and
// runs the main routine.
RunResult run_program(HeadlessHost& host, bool still = false);

// A key at this time ends the start-up key wait at its first poll; by `carousel_us` the carousel
// runs, whatever the pacing of the start-up presentation.
inline constexpr std::uint64_t wait_key_us = 5'000'000;
inline constexpr std::uint64_t carousel_us = 15'000'000;

// Scripts the key that ends the start-up wait; later keys follow at `carousel_us` or after.
void script_start_up(HeadlessHost& host);

// The last frame presented at or before `t_us` (the first frame when none).
const RecordedFrame& frame_at(const HeadlessHost& host, std::uint64_t t_us);
// Scripts a whole run that opens, fills ("Ab" in the first field) and saves every role's form in
// turn, then ends on the exit screen; the files go to the current directory.
void script_every_form_saved(HeadlessHost& host);

// When the carousel's first pass began in a finished run: the end of the 1,000 ms start-up pause.
std::uint64_t carousel_start_us(const HeadlessHost& host);
// The last frame presented.
const RecordedFrame& last_frame(const HeadlessHost& host);

}  // namespace telvo::testing
