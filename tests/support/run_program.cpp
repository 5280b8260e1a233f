#include "support/run_program.hpp"

#include <stdexcept>

#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "driver/driver.hpp"
#include "effects/effects.hpp"
#include "forms/forms.hpp"

namespace telvo::testing {

RunResult run_program(HeadlessHost& host, bool still) {
    reset_program_state();
    console_init(host);
    set_still_screens(still);
    RunResult result;
    try {
        main_routine();
        result.returned = true;
        end_process(1);
    } catch (const ProcessEnded& ended) {
        result.ended = true;
        result.status = ended.status;
    } catch (const ScriptEnded&) {
        result.script_ended = true;
    }
    result.end_us = host.now_us();
    return result;
}

void script_start_up(HeadlessHost& host) { host.key_at(wait_key_us, ' '); }

const RecordedFrame& frame_at(const HeadlessHost& host, std::uint64_t t_us) {
    const auto& frames = host.frames();
    if (frames.empty()) throw std::logic_error("no frames recorded");
    const RecordedFrame* found = &frames.front();
    for (const RecordedFrame& f : frames) {
        if (f.at_us > t_us) break;
        found = &f;
    }
    return *found;
}

void script_every_form_saved(HeadlessHost& host) {
    script_start_up(host);
    std::uint64_t t = carousel_us;
    for (int role = 0; role < 7; ++role) {
        host.extended_key(keys::scan_right, t);  // Right: the next role
        host.keys("\r", t + 500'000);
        host.keys("Ab", t + 1'000'000);
        for (int field = 0; field < 60; ++field) host.keys("\r", t + 1'000'000);
        host.keys("y", t + 1'000'000);
        t += 3'000'000;
    }
    host.extended_key(keys::scan_right, t);  // back to Exit
    host.keys("\r", t + 1'000'000);
    host.keys(" ", t + 2'000'000);
}

std::uint64_t carousel_start_us(const HeadlessHost& host) {
    for (const RecordedSleep& s : host.sleeps())
        if (s.duration_us == 1'000'000) return s.start_us + s.duration_us;
    throw std::logic_error("the run did not reach the carousel");
}

const RecordedFrame& last_frame(const HeadlessHost& host) {
    if (host.frames().empty()) throw std::logic_error("no frames recorded");
    return host.frames().back();
}

}  // namespace telvo::testing
