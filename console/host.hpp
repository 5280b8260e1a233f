// The host interface under the text console: what the console needs from the machine it runs on.
// Two hosts implement it: the terminal host (a real terminal) and the headless host (tests, on a
// virtual clock). Only the console calls it; the rest of the program sees the console alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

// Everything a host needs to show the screen: the cells, the palette they are shown through, and
// the cursor. The pointers stay valid for the whole run (they point into the console's state).
struct Frame {
    const Cell* cells;             // screen_cells cells, row-major
    const ColourTriple* palette;   // palette_entries entries, 6-bit components
    int cursor_column;             // 1-80
    int cursor_row;                // 1-25
    bool cursor_visible;           // shown as the normal underline cursor when true
};

using TickHook = void (*)();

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

    // The periodic tick: `hook` runs at 1,193,182 / 65,536 Hz until stop_tick. The host marks the
    // hook's calls so that the console can tell them from the main flow (console_on_tick).
    virtual void start_tick(TickHook hook) = 0;
    virtual void stop_tick() = 0;

    // Output files. The console builds its write-then-rename on these primitives; the defaults
    // are the POSIX calls, and a host may replace them (the headless host injects faults).
    // create_exclusive creates a new file (it must not exist) with mode 0666 less the umask.
    virtual int file_create_exclusive(const char* name);
    virtual bool file_write(int handle, const std::uint8_t* bytes, std::size_t count);
    virtual bool file_close(int handle);
    virtual bool file_rename(const char* from, const char* to);
    virtual void file_remove(const char* name);

    // Ends the process with `status` once the terminal is given back; `frame` is the last screen.
    [[noreturn]] virtual void end_process(int status, const Frame& frame) = 0;
};

}  // namespace telvo
