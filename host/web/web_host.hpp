// The web host: the program in a browser page, built to WebAssembly with Asyncify. Its waits
// (delay_ms, the pulse pass, read_key) give the page back to the browser until their time or a
// key comes; frames become the VGA picture (host/vga) and go to the page's 720 x 400 canvas.
//
// It has two clocks. On the page's own clock (performance.now less the time the tab was hidden:
// page.js stops it, and parks the wait in progress, while the tab is hidden) it runs in real
// time with the keys the page receives. In the test mode it runs on a virtual clock, with keys
// from a script at virtual times exactly as the headless host gives them, and captures the
// canvas at given virtual times, so that a test compares the pixels with the native
// rasteriser's.
//
// The tick runs on the main flow: each wait wakes at the tick's times and calls the hook once
// for each time passed, so a page the browser throttled catches up rather than drifts.
//
// A browser's timer wakes late (up to its 4 ms floor for timers set from timers, and to the
// whole millisecond), which would stretch every short pause: the title slide's 3 ms pauses took
// half as long again. So the pauses are paced by deadline: a pause asked for just as the one
// before it ended late starts where that one should have ended, and one whose end has already
// passed returns at once; the page's waits themselves avoid the floor (page.js).
//
// On the virtual clock the run ends at the last capture, or without captures a minute of virtual
// time after the last scripted key, and it gives the page back to the browser every few
// milliseconds of real time, so that no script can hold the tab.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/host_side.hpp"
#include "host/vga/rasteriser.hpp"
#include "host/web/key_script.hpp"

namespace telvo::web {

struct WebConfig {
    bool virtual_clock = false;
    KeyScript script;  // the virtual clock's keys
    std::vector<std::uint64_t> captures_us;  // the virtual clock's capture times
    bool fail_create = false;  // every output file fails to be created
};

class WebHost final : public Host {
public:
    explicit WebHost(WebConfig config);

    void present(const Frame& frame) override;
    bool key_available() override;
    std::uint8_t read_key(const Frame& frame) override;
    std::uint64_t now_us() override;
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override;
    void start_tick(TickHook hook) override;
    void stop_tick() override;
    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override;
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override;
    bool file_close(int handle) override;
    bool file_rename(const char* from, const char* to) override;
    void file_remove(const char* name) override;
    // Shows the last lines of the screen under the canvas, with the button that starts again.
    [[noreturn]] void end_process(int status, const Frame& frame) override;

    // The cells last presented (character, attribute), for the page's tests.
    const Cell* presented_cells() const { return cells_; }

private:
    // Draws what the screen shows at `at_us` and hands the changed part to the canvas.
    void show(std::uint64_t at_us, bool presented);
    // Real time: waits until `deadline_us`, or a key when `wake_on_key`, keeping the tick and
    // the blink going.
    void wait_real(std::uint64_t deadline_us, bool wake_on_key);
    void fire_ticks_until(std::uint64_t at_us);
    // Virtual time: the clock to `at_us`, the tick and the captures on the way.
    void advance_virtual(std::uint64_t at_us);
    void capture_until(std::uint64_t before_us, bool all);
    [[noreturn]] void end_of_script();

    WebConfig config_;
    std::uint64_t virtual_now_us_ = 0;
    std::uint64_t virtual_end_us_ = 0;  // the run ends once the clock would pass it
    double virtual_yield_ms_ = 0;  // real time of the last give-back
    std::size_t next_key_ = 0;
    std::size_t next_capture_ = 0;

    Cell cells_[screen_cells];
    ColourTriple palette_[palette_entries];
    Frame shown_{cells_, palette_, 1, 1, false};
    // Colour 0's entry is the canvas's ground: the pulse writes it alone, 70 times a second, and
    // the page then fills one colour beneath the picture in place of putting a new one.
    vga::Rasteriser rasteriser_{vga::PixelFormat::rgba, palette_entry_of_colour(0)};

    // The real clock's pacing of consecutive pauses: when the last pause ended, and how late.
    std::uint64_t pause_woke_us_ = 0;
    std::uint64_t pause_late_us_ = 0;

    TickHook tick_hook_ = nullptr;
    std::uint64_t tick_start_us_ = 0;
    std::uint64_t tick_index_ = 0;
    std::uint64_t tick_now_us_ = 0;  // while a tick runs: its time

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<int, std::string> handles_;
    int next_handle_ = 3;
    unsigned temporary_serial_ = 0;
};

}  // namespace telvo::web
