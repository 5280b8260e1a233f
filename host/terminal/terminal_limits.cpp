// When a session ends of itself: no key for the idle limit or output not drained for the stall's
// bound (each as a hang-up ends it), or the session's time run out (session_policy.hpp says how
// each ends a session of another party's). The waits end no later than the next time a limit
// acts (the idle limit's warning included), and the main flow ends the program there.
#include <csignal>
#include <cstring>

#include "host/terminal/terminal_host.hpp"

namespace telvo {

namespace {
// The earlier of two deadlines, 0 standing for none.
std::uint64_t earliest(std::uint64_t a, std::uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}
}  // namespace

void TerminalHost::set_idle_limit_us(std::uint64_t limit_us) {
    if (limit_us > idle_warning_us && !idle_warning_cells_) idle_warning_cells_ = std::make_unique<Cell[]>(screen_cells);
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    limits_.set_idle_limit_us(limit_us, clock_());
}

std::uint64_t TerminalHost::idle_warning_at_us() {
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    if (limits_.idle_limit_us() <= idle_warning_us) return 0;
    return limits_.deadline_us() - idle_warning_us;
}

// From a minute before the idle limit, frames carry the warning, centred on row 25.
const Frame& TerminalHost::with_idle_warning(const Frame& frame) {
    const std::uint64_t warning_at = idle_warning_at_us();
    idle_warning_drawn_ = warning_at != 0 && clock_() >= warning_at;
    if (!idle_warning_drawn_) return frame;
    std::memcpy(idle_warning_cells_.get(), frame.cells, sizeof(Cell) * screen_cells);
    constexpr int length = static_cast<int>(idle_warning.size());
    const int first = (screen_columns - length) / 2;
    Cell* row = idle_warning_cells_.get() + (screen_rows - 1) * screen_columns;
    for (int i = 0; i < length; ++i)
        row[first + i] = Cell{static_cast<std::uint8_t>(idle_warning[static_cast<std::size_t>(i)]),
                              idle_warning_attribute};
    idle_warning_frame_ = frame;
    idle_warning_frame_.cells = idle_warning_cells_.get();
    return idle_warning_frame_;
}

std::uint64_t TerminalHost::next_limit_us(std::uint64_t wait_until_us) {
    std::uint64_t idle_end = 0;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        idle_end = limits_.deadline_us();
    }
    const std::uint64_t time_event = policy_ != nullptr ? policy_->next_time_event_us() : 0;
    // The idle warning's time, until it is drawn.
    const std::uint64_t warning_at = idle_warning_at_us();
    const std::uint64_t warning = warning_at != 0 && clock_() < warning_at ? warning_at : 0;
    return earliest(earliest(earliest(earliest(wait_until_us, idle_end), time_event), stall_deadline_us()), warning);
}

bool TerminalHost::end_if_a_limit_passed() {
    bool idle = false;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        idle = limits_.passed(clock_());
    }
    if (idle) end_session(SessionEnd::idle, SIGHUP);  // as the terminal's hang-up ends the program
    // Output not drained for the stall's bound: the terminal is taken as gone, as on a hang-up.
    if (const std::uint64_t stall_end = stall_deadline_us(); stall_end != 0 && clock_() >= stall_end) {
        output_stalled_ = true;  // the way out waits no more for it
        end_session(SessionEnd::hung_up, SIGHUP);
    }
    // The idle warning is due, or gone since a key came: the frame is drawn again.
    const std::uint64_t warning_at = idle_warning_at_us();
    const bool warning_due = warning_at != 0 && (clock_() >= warning_at) != idle_warning_drawn_;
    if (policy_ == nullptr) return warning_due;
    const std::uint64_t now = clock_();
    if (policy_->time_is_up(now)) end_session(SessionEnd::time_up, SIGINT);
    const std::uint64_t time_event = policy_->next_time_event_us();
    return warning_due || (time_event != 0 && now >= time_event);
}

}  // namespace telvo
