#include "host/web/web_host.hpp"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/vga/plain_text.hpp"

// The page's side, in host/web/page.js: Module.page is the page object of this run.
// JavaScript bodies, which the C++ formatter must leave alone.
// clang-format off
EM_JS(double, js_now_ms, (), { return Module.page.now(); });
EM_JS(void, js_show, (const std::uint8_t* rgba, int x, int y, int width, int height, int ground, int presented),
      { Module.page.show(HEAPU8, rgba, x, y, width, height, ground, presented); });
EM_JS(int, js_key_count, (), { return Module.page.keyCount(); });
EM_JS(int, js_key_count_by, (double at_ms), { return Module.page.keyCountBy(at_ms); });
EM_JS(int, js_next_key, (), { return Module.page.nextKey(); });
EM_ASYNC_JS(void, js_wait, (double deadline_ms, int wake_on_key), {
    await Module.page.wait(deadline_ms, wake_on_key);
});
EM_JS(void, js_capture, (int index, double at_ms), { Module.page.capture(index, at_ms); });
EM_JS(void, js_saved, (const char* name, const std::uint8_t* bytes, int count),
      { Module.page.saved(UTF8ToString(name), HEAPU8.slice(bytes, bytes + count)); });
EM_JS(void, js_end, (int status, const char* last_lines), { Module.page.end(status, UTF8ToString(last_lines)); });
EM_JS(void, js_script_done, (), { Module.page.scriptDone(); });
// The run is over: the page keeps it suspended until it starts a new one.
EM_ASYNC_JS(void, js_wait_forever, (), { await new Promise(function() {}); });
// clang-format on

namespace telvo::web {

namespace {

constexpr std::uint64_t forever_us = std::numeric_limits<std::uint64_t>::max();
// A pause asked for within this of the last one's end continues its pacing.
constexpr std::uint64_t pause_chain_gap_us = 2'000;
// The most lateness carried into the next pause, about two timer floors: past it (a page the
// browser throttled, a long pause whose timer the browser let slip by tens of milliseconds) the
// pacing starts afresh, as the terminal's would after a stall, rather than racing through the
// pauses that follow (the intro's first steps).
constexpr std::uint64_t pause_late_cap_us = 10'000;
// Without captures, the virtual clock's run ends this long after the last scripted key.
constexpr std::uint64_t virtual_idle_end_us = 60'000'000;
// The virtual clock gives the page back to the browser at least this often (real time).
constexpr double virtual_yield_every_ms = 20.0;

std::uint64_t tick_time_us(std::uint64_t start_us, std::uint64_t k) { return start_us + tick_offset_ns(k) / 1000U; }

// The next time at which what blinks can change phase: the cursor's every 8 display frames, the
// blinking cells' every 16 (a multiple of the cursor's).
std::uint64_t next_phase_us(std::uint64_t now, bool cursor_shown) {
    const std::uint64_t frame = vga::display_frame_at_us(now);
    const std::uint64_t step = cursor_shown ? vga::cursor_half_period_frames : vga::blink_half_period_frames;
    return vga::display_frame_start_us((frame / step + 1) * step);
}

}  // namespace

WebHost::WebHost(WebConfig config) : config_(std::move(config)) {
    std::memset(cells_, 0, sizeof cells_);
    std::memset(palette_, 0, sizeof palette_);
    if (!config_.captures_us.empty())
        virtual_end_us_ = config_.captures_us.back();
    else
        virtual_end_us_ = (config_.script.keys.empty() ? 0 : config_.script.keys.back().at_us) + virtual_idle_end_us;
}

std::uint64_t WebHost::now_us() {
    if (config_.virtual_clock) return virtual_now_us_;
    if (tick_now_us_ != 0) return tick_now_us_;
    return static_cast<std::uint64_t>(js_now_ms() * 1000.0);
}

void WebHost::present(const Frame& frame) {
    std::memcpy(cells_, frame.cells, sizeof cells_);
    std::memcpy(palette_, frame.palette, sizeof palette_);
    shown_.cursor_column = frame.cursor_column;
    shown_.cursor_row = frame.cursor_row;
    shown_.cursor_visible = frame.cursor_visible;
    // On the virtual clock the canvas is drawn only for the captures.
    if (!config_.virtual_clock) show(now_us(), true);
}

void WebHost::show(std::uint64_t at_us, bool presented) {
    // The rasteriser's pixels are the canvas's layout: the page takes them from the heap as they are.
    const vga::CellRect changed = rasteriser_.rasterise(shown_, vga::display_frame_at_us(at_us));
    const int ground = static_cast<int>(rasteriser_.ground_rgb());
    if (changed.empty()) {
        js_show(rasteriser_.pixels(), 0, 0, 0, 0, ground, presented ? 1 : 0);
        return;
    }
    const int x = changed.first_column * vga::cell_width_px;
    const int y = changed.first_row * vga::cell_height_px;
    const int width = (changed.end_column - changed.first_column) * vga::cell_width_px;
    const int height = (changed.end_row - changed.first_row) * vga::cell_height_px;
    js_show(rasteriser_.pixels(), x, y, width, height, ground, presented ? 1 : 0);
}

bool WebHost::key_available() {
    if (config_.virtual_clock)
        return next_key_ < config_.script.keys.size() && config_.script.keys[next_key_].at_us <= virtual_now_us_;
    // A tick that runs late (see wait_real) sees the keys as they stood at its time.
    if (tick_now_us_ != 0) return js_key_count_by(static_cast<double>(tick_now_us_) / 1000.0) > 0;
    return js_key_count() > 0;
}

std::uint8_t WebHost::read_key(const Frame& frame) {
    present(frame);
    if (config_.virtual_clock) {
        if (next_key_ >= config_.script.keys.size()) end_of_script();
        const ScriptedKey key = config_.script.keys[next_key_];
        if (key.at_us > virtual_now_us_) advance_virtual(key.at_us);
        ++next_key_;
        return key.value;
    }
    while (js_key_count() == 0) wait_real(forever_us, true);
    return static_cast<std::uint8_t>(js_next_key());
}

void WebHost::sleep_until_us(std::uint64_t deadline_us, const Frame&) {
    if (config_.virtual_clock) {
        advance_virtual(deadline_us);
        return;
    }
    // Paced by deadline: right after a pause that ended late, this one ends that much earlier.
    const std::uint64_t asked_us = now_us();
    std::uint64_t paced_us = deadline_us;
    if (pause_woke_us_ != 0 && asked_us - pause_woke_us_ <= pause_chain_gap_us)
        paced_us = deadline_us > pause_late_us_ ? deadline_us - pause_late_us_ : 0;
    wait_real(paced_us, false);
    pause_woke_us_ = now_us();
    const std::uint64_t late = pause_woke_us_ > paced_us ? pause_woke_us_ - paced_us : 0;
    pause_late_us_ = late <= pause_late_cap_us ? late : 0;
}

void WebHost::fire_ticks_until(std::uint64_t at_us) {
    while (tick_hook_ != nullptr && tick_time_us(tick_start_us_, tick_index_ + 1) <= at_us) {
        ++tick_index_;
        tick_now_us_ = tick_time_us(tick_start_us_, tick_index_);
        tick_hook_();
        tick_now_us_ = 0;
    }
}

void WebHost::wait_real(std::uint64_t deadline_us, bool wake_on_key) {
    for (;;) {
        const std::uint64_t now = now_us();
        fire_ticks_until(now);
        if (rasteriser_.has_blinking()) show(now, false);
        if (now >= deadline_us || (wake_on_key && js_key_count() > 0)) return;
        // A wait that ends by itself runs the ticks that fall in it when it ends, each with the
        // clock and the keys as they stood at its time: the hook only counts and polls, and what
        // it leaves is read after the wait, so the program sees what it would have seen had each
        // tick woken the page, at a wake-up fewer a tick (the pulsing wait's ticks fall in its
        // 14 ms passes). Only a wait for a key wakes for the ticks.
        std::uint64_t wake = deadline_us;
        if (tick_hook_ != nullptr && deadline_us == forever_us)
            wake = std::min(wake, tick_time_us(tick_start_us_, tick_index_ + 1));
        if (rasteriser_.has_blinking()) {
            const bool cursor_shown = shown_.cursor_visible && shown_.cursor_column >= 1 &&
                                      shown_.cursor_column <= screen_columns && shown_.cursor_row >= 1 &&
                                      shown_.cursor_row <= screen_rows;
            wake = std::min(wake, next_phase_us(now, cursor_shown));
        }
        js_wait(wake == forever_us ? -1.0 : static_cast<double>(wake) / 1000.0, wake_on_key ? 1 : 0);
    }
}

void WebHost::advance_virtual(std::uint64_t at_us) {
    // As the headless host: the tick fires at each of its times the clock passes, with the clock
    // standing at that time. A capture shows the last frame presented at or before its time; the
    // run ends once the clock would pass the last one.
    capture_until(at_us, false);
    if (at_us > virtual_end_us_) end_of_script();
    if (js_now_ms() - virtual_yield_ms_ >= virtual_yield_every_ms) {
        js_wait(0.0, 0);
        virtual_yield_ms_ = js_now_ms();
    }
    while (tick_hook_ != nullptr) {
        const std::uint64_t next = tick_time_us(tick_start_us_, tick_index_ + 1);
        if (next > at_us) break;
        virtual_now_us_ = next;
        ++tick_index_;
        tick_hook_();
    }
    virtual_now_us_ = std::max(virtual_now_us_, at_us);
}

void WebHost::capture_until(std::uint64_t before_us, bool all) {
    while (next_capture_ < config_.captures_us.size() && (all || config_.captures_us[next_capture_] < before_us)) {
        const std::uint64_t at = config_.captures_us[next_capture_];
        show(at, false);
        js_capture(static_cast<int>(next_capture_), static_cast<double>(at) / 1000.0);
        ++next_capture_;
    }
}

void WebHost::end_of_script() {
    capture_until(0, true);
    js_script_done();
    js_wait_forever();
    __builtin_unreachable();
}

void WebHost::start_tick(TickHook hook) {
    tick_hook_ = hook;
    tick_start_us_ = now_us();
    tick_index_ = 0;
}

void WebHost::stop_tick() { tick_hook_ = nullptr; }

// The output file lives in the page's memory until its rename gives it its name; then the page
// offers it as a download. A name the page could not offer (one with a path in it) fails as a
// file in a missing directory would.
int WebHost::file_create_temporary(const char* target, char* name_out, std::size_t capacity) {
    if (config_.fail_create || *target == '\0' || std::strchr(target, '/') != nullptr) {
        errno = config_.fail_create ? EACCES : ENOENT;
        return -1;
    }
    for (;;) {
        const int length = std::snprintf(name_out, capacity, ".%s.tmp%u", target, ++temporary_serial_);
        if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (files_.count(name_out) == 0) break;
    }
    files_[name_out];
    handles_[next_handle_] = name_out;
    return next_handle_++;
}

bool WebHost::file_write(int handle, const std::uint8_t* bytes, std::size_t count) {
    const auto open = handles_.find(handle);
    if (open == handles_.end()) return false;
    auto& file = files_[open->second];
    file.insert(file.end(), bytes, bytes + count);
    return true;
}

bool WebHost::file_close(int handle) { return handles_.erase(handle) == 1; }

bool WebHost::file_rename(const char* from, const char* to) {
    const auto file = files_.find(from);
    if (file == files_.end() || std::strchr(to, '/') != nullptr) return false;
    std::vector<std::uint8_t> bytes = std::move(file->second);
    files_.erase(file);
    js_saved(to, bytes.data(), static_cast<int>(bytes.size()));
    // What the page has offered is the applicant's; the memory keeps nothing under the name.
    return true;
}

void WebHost::file_remove(const char* name) { files_.erase(name); }

void WebHost::end_process(int status, const Frame& frame) {
    // The canvas keeps the last screen, as the headless host's last frame is.
    present(frame);
    tick_hook_ = nullptr;
    if (config_.virtual_clock) capture_until(0, true);
    // The screen's last words, as the terminal leaves them: the rows from the first to the last
    // with text, each up to its last character; the page shows them without a closing newline.
    static char text[vga::plain_text_capacity];
    std::size_t length = vga::plain_text_farewell(frame, text, sizeof text);
    if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
    js_end(status, text);
    js_wait_forever();
    __builtin_unreachable();
}

}  // namespace telvo::web
