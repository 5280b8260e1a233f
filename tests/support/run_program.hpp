// Runs the whole program on a headless host, from a key script to its end.
#pragma once

#include <cstdint>

#include "host/headless/headless_host.hpp"

namespace telvo::testing {

struct RunResult {
    bool ended = false;  // end_process was called
    int status = -1;
    bool returned = false;         // the main routine returned (the file error path)
    bool script_ended = false;     // the run waited for a key that never came
    std::uint64_t end_us = 0;
};

// Resets the program's state, binds the console to `host` and runs the main routine.
RunResult run_program(HeadlessHost& host);


// Puts the program's static state back as it is at process start.
void reset_program_state();

}  // namespace telvo::testing
