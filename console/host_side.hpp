// The host side of the text console: the interface a host implements (what the console needs
// from the machine it runs on), and the few console calls a host makes. Each host implements it:
// the terminal host (a terminal, or a board's caller over the door's transports), the window host,
// the web page's host and the headless host (tests, on a virtual clock). Only the console calls
// the Host; the program above the console sees console.hpp alone and never includes this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

// Everything a host needs to show the screen: the cells, the palette they are shown through, and
// the cursor. The pointers stay valid for the whole run (they point into the console's state).
struct Frame {
    const Cell* cells;  // screen_cells cells, row-major
    const ColourTriple* palette;  // palette_entries entries, 6-bit components
    int cursor_column;  // 1-80
    int cursor_row;  // 1-25
    bool cursor_visible;  // shown as the normal underline cursor when true
};

using TickHook = void (*)();

// The PC timer's rate: 1,193,182 / 65,536 Hz, about 18.2 ticks a second.
inline constexpr std::uint64_t tick_clock_hz = 1'193'182;
inline constexpr std::uint64_t tick_divisor = 65'536;
// The time of tick k (k = 1, 2, ...) after the tick started, in nanoseconds, exact to the
// nanosecond however large k grows (whole periods and the fraction left over kept apart).
constexpr std::uint64_t tick_offset_ns(std::uint64_t k) {
    constexpr std::uint64_t numerator = tick_divisor * 1'000'000'000ULL;
    return k * (numerator / tick_clock_hz) + k * (numerator % tick_clock_hz) / tick_clock_hz;
}

// When a session ends of itself, as a hang-up ends it (status 129, nothing saved): after a time
// without a key, the idle limit. A host that offers it keeps one of these, tells it of every key
// as the key arrives, waits no longer than its deadline, and ends the program once the deadline
// has passed. Another reason to end at a set time is another deadline beside this one, and
// deadline_us gives the earliest.
class SessionLimits {
public:
    // No key for `limit_us` (0: no limit) ends the session; the count starts at `now_us`.
    void set_idle_limit_us(std::uint64_t limit_us, std::uint64_t now_us) {
        idle_limit_us_ = limit_us;
        last_key_us_ = now_us;
    }
    std::uint64_t idle_limit_us() const { return idle_limit_us_; }
    // A key arrived at `at_us`: the idle count starts again from there.
    void key_arrived(std::uint64_t at_us) {
        if (at_us > last_key_us_) last_key_us_ = at_us;
    }
    std::uint64_t last_key_us() const { return last_key_us_; }
    // The time at which the session ends, or 0 for none.
    std::uint64_t deadline_us() const { return idle_limit_us_ == 0 ? 0 : last_key_us_ + idle_limit_us_; }
    bool passed(std::uint64_t now_us) const {
        const std::uint64_t deadline = deadline_us();
        return deadline != 0 && now_us >= deadline;
    }
    // A wait until `until_us` (0: no limit) cut short at the deadline.
    std::uint64_t bound(std::uint64_t until_us) const {
        const std::uint64_t deadline = deadline_us();
        if (deadline == 0) return until_us;
        return until_us == 0 || deadline < until_us ? deadline : until_us;
    }

private:
    std::uint64_t idle_limit_us_ = 0;
    std::uint64_t last_key_us_ = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // Make the terminal show `frame`. Main flow only. A frame equal to what is shown costs nothing.
    virtual void present(const Frame& frame) = 0;

    // True when a key value is waiting. Any thread (the tick thread included): never blocks,
    // never consumes a key, never renders.
    virtual bool key_available() = 0;

    // The next key value, 0-255 (an extended key is 0, then its scan code on the next call).
    // Main flow only; waits for a key, keeping `frame` on the screen while it waits (a resize or
    // a resume repaints it).
    virtual std::uint8_t read_key(const Frame& frame) = 0;

    // Monotonic time in microseconds, and a wait until a point of it (never returns early).
    // While it waits the host keeps `frame` on the screen.
    virtual std::uint64_t now_us() = 0;
    virtual void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) = 0;

    // The periodic tick: `hook` runs at the PC timer's rate (tick_clock_hz / tick_divisor, tick k
    // at tick_offset_ns(k) after the start) until stop_tick, on whatever thread the host chooses.
    // The hook is the console's own: the host calls it and nothing else.
    virtual void start_tick(TickHook hook) = 0;
    virtual void stop_tick() = 0;

    // Output files. The console builds its write-then-rename on these primitives (host/posix has
    // the POSIX ones; the headless host can inject faults or keep files in memory).
    // create_temporary creates, for a file to be renamed to `target` later, a new hidden file of
    // a fresh name beside it (never an existing name, never through a symbolic link), writes its
    // name into name_out (capacity bytes, NUL included) and returns its handle, or -1 with errno
    // set. It takes the permissions, owner and group of the file it will replace (failing when
    // they cannot be kept), or 0666 less the umask when there is none; a target the user may not
    // write fails here (EACCES), as opening it would.
    virtual int file_create_temporary(const char* target, char* name_out, std::size_t capacity) = 0;
    virtual bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual bool file_close(int handle) = 0;
    virtual bool file_rename(const char* from, const char* to) = 0;
    virtual void file_remove(const char* name) = 0;

    // Ends the process with `status` once the terminal is given back; `frame` is the last screen.
    [[noreturn]] virtual void end_process(int status, const Frame& frame) = 0;
};

// Binds the console to its host and resets all of its state: a screen of blanks in light grey on
// black, the cursor at 1,1 and visible, text_attribute taken from the cell under it (blink
// cleared), the standard VGA text palette, no output file open, no tick. Called once at start-up
// (and by each test).
void console_init(Host& host);

// The current screen as a host frame.
Frame console_frame();

}  // namespace telvo
