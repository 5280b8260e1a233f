/*
 * Runs the program on a virtual clock that moves only in advance_to, which sleeps, waits for a key
 * and presents with a cost all go through. As the clock passes them, advance_to fires the due
 * ticks and applies the idle and time limits. Scripted keys stay in one list, and next_key_ marks
 * the first unread one. A run ends by an exception thrown through the program's own calls, either
 * ProcessEnded or ScriptEnded. File calls go to the POSIX host or to maps held in memory, with the
 * fault flags applied to both.
 */
#include "host/headless/headless_host.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace telvo {

std::string RecordedFrame::text(int row, int from, int to) const {
    std::string out;
    for (int column = from; column <= to; ++column) out.push_back(static_cast<char>(cell(column, row).character));
    return out;
}

// Each time is worked out from the start, not from the tick before, so rounding down to a
// microsecond never adds up: tick 1 falls at 54,925 and tick 3 at 164,776, not 164,775.
std::uint64_t tick_time_us(std::uint64_t start_us, std::uint64_t k) { return start_us + tick_offset_ns(k) / 1000U; }

HeadlessHost::HeadlessHost() {
    script_.reserve(1024);
    sleeps_.reserve(4096);
}

// The search starts at next_key_, so a key added late never lands among those already read.
// upper_bound puts a key after others of the same time, which keeps the two bytes of extended_key
// in order.
void HeadlessHost::key_at(std::uint64_t at_us, std::uint8_t value) {
    const ScriptedKey key{at_us, value};
    const auto place = std::upper_bound(script_.begin() + static_cast<std::ptrdiff_t>(next_key_), script_.end(), key,
                                        [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_us < b.at_us; });
    script_.insert(place, key);
}

std::uint64_t HeadlessHost::script_end_us() const { return script_.empty() ? 0 : script_.back().at_us; }

void HeadlessHost::keys(const std::string& values, std::uint64_t at_us) {
    const std::uint64_t t = std::max(at_us, script_end_us());
    for (const char c : values) key_at(t, static_cast<std::uint8_t>(c));
}

void HeadlessHost::extended_key(std::uint8_t scan_code, std::uint64_t at_us) {
    const std::uint64_t t = std::max(at_us, script_end_us());
    key_at(t, 0);
    key_at(t, scan_code);
}

void HeadlessHost::present(const Frame& frame) {
    ++present_count_;
    // The limit is tested before the callback and the recording, so the present that exceeds it
    // leaves no frame: with a limit of 5, the sixth call throws and frames() holds at most five.
    if (present_limit_ != 0 && present_count_ > present_limit_) throw ScriptEnded{now_us_, true};
    if (on_present) on_present(frame, now_us_);
    if (record_frames_) record(frame);
    // The cost is charged last, so the frame carries the time at which its present began. Ticks
    // may fire here, and a limit may end the run.
    if (present_cost_us_ != 0) advance_to(now_us_ + present_cost_us_);
}

void HeadlessHost::record(const Frame& frame) {
    RecordedFrame& f = frames_.emplace_back();
    f.at_us = now_us_;
    std::memcpy(f.cells, frame.cells, sizeof f.cells);
    std::memcpy(f.palette, frame.palette, sizeof f.palette);
    f.cursor_column = frame.cursor_column;
    f.cursor_row = frame.cursor_row;
    f.cursor_visible = frame.cursor_visible;
}

bool HeadlessHost::key_available() {
    if (next_key_ >= script_.size()) {
        if (end_when_script_used_ && !in_tick_) throw ScriptEnded{now_us_};
        return false;
    }
    return script_[next_key_].at_us <= now_us_;
}

std::uint8_t HeadlessHost::read_key(const Frame& frame) {
    present(frame);
    if (next_key_ >= script_.size()) {
        // No key is coming: the idle limit, if any, ends the run when it passes.
        // (Each step to the deadline either ends the run or moves the deadline on past a key.)
        for (std::uint64_t deadline = limits_.deadline_us(); deadline != 0; deadline = limits_.deadline_us())
            advance_to(std::max(deadline, now_us_));
        throw ScriptEnded{now_us_};
    }
    if (script_[next_key_].at_us > now_us_) advance_to(script_[next_key_].at_us);
    return script_[next_key_++].value;
}

// The time up to `t_us` at which the idle limit passes, the keys that arrive meanwhile counted,
// or 0 when it does not pass by then.
std::uint64_t HeadlessHost::idle_end_by(std::uint64_t t_us) {
    // Each pass moves the deadline on from the latest key that arrived by then. With a limit of 10
    // s, the last key at 0 and keys at 4 s and 9 s, the first deadline of 10 s becomes 19 s. A key
    // exactly on the deadline still counts. Keys already read are scanned too, since only scripted
    // times matter.
    for (;;) {
        const std::uint64_t deadline = limits_.deadline_us();
        if (deadline == 0 || deadline > t_us) return 0;
        bool arrived = false;
        std::uint64_t latest = 0;
        for (const ScriptedKey& key : script_) {
            if (key.at_us <= deadline && key.at_us > limits_.last_key_us() && key.at_us >= latest) {
                latest = key.at_us;
                arrived = true;
            }
        }
        if (!arrived) return std::max(deadline, now_us_);
        limits_.key_arrived(latest);
    }
}

void HeadlessHost::hang_up() {
    stop_tick();
    throw ProcessEnded{129};
}

void HeadlessHost::advance_to(std::uint64_t t_us) {
    // Settled before any tick fires, so that the walk stops at the idle end and no later tick
    // runs; the hang-up itself waits until the clock stands there.
    const std::uint64_t idle_end = idle_end_by(t_us);
    if (idle_end != 0) t_us = idle_end;
    // The tick fires at each of its times the clock passes, in order, with the clock standing
    // at that time; the hook may stop the tick.
    while (tick_hook_ != nullptr) {
        const std::uint64_t next = tick_time_us(tick_start_us_, tick_index_ + 1);
        if (next > t_us) break;
        now_us_ = next;
        ++tick_index_;
        ++ticks_fired_;
        if (on_tick) on_tick(now_us_);
        in_tick_ = true;
        tick_hook_();
        in_tick_ = false;
    }
    // A target already past leaves the clock where it is. The time limit is tested before the
    // hang-up, so ScriptEnded wins when both apply.
    now_us_ = std::max(now_us_, t_us);
    if (now_us_ > time_limit_us_) throw ScriptEnded{now_us_};
    if (idle_end != 0) hang_up();
}

void HeadlessHost::sleep_until_us(std::uint64_t deadline_us, const Frame&) {
    if (record_sleeps_ && deadline_us > now_us_) sleeps_.push_back(RecordedSleep{now_us_, deadline_us - now_us_});
    advance_to(deadline_us);
}

void HeadlessHost::start_tick(TickHook hook) {
    tick_hook_ = hook;
    tick_start_us_ = now_us_;
    // The first tick comes one full period after the start. ticks_fired_ is not reset, so it
    // counts over all starts.
    tick_index_ = 0;
}

void HeadlessHost::stop_tick() { tick_hook_ = nullptr; }

std::string HeadlessHost::temporary_name(const std::string& target, unsigned k) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08u", k);
    return "." + target + "." + suffix;
}

bool HeadlessHost::temporary_suffix(char* out, std::size_t length) {
    if (random_names_) return PosixFileHost::temporary_suffix(out, length);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%08u", ++names_tried_);
    // Fails when the number does not fill the length asked for exactly. The counter has moved on
    // even then, and it runs on from one save to the next.
    if (n < 0 || static_cast<std::size_t>(n) != length) return false;
    std::memcpy(out, digits, length);
    return true;
}

int HeadlessHost::file_create_temporary(const char* target, char* name_out, std::size_t capacity) {
    if (fail_create) {
        errno = EACCES;
        return -1;
    }
    // The write fault counts from zero for each new file.
    bytes_written_ = 0;
    if (!files_in_memory_) return PosixFileHost::file_create_temporary(target, name_out, capacity);
    if (*target == '\0' || std::strchr(target, '/') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The target's length plus its two dots: ".SAVE.DAT." takes 10 bytes.
    const std::size_t prefix_length = std::strlen(target) + 2;
    if (prefix_length + temporary_suffix_length + 1 > capacity) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int attempt = 0; attempt < temporary_name_tries; ++attempt) {
        std::snprintf(name_out, capacity, ".%s.", target);
        if (!temporary_suffix(name_out + prefix_length, temporary_suffix_length)) {
            errno = EAGAIN;
            return -1;
        }
        name_out[prefix_length + temporary_suffix_length] = '\0';
        if (memory_files_.count(name_out) != 0) continue;
        // Creates the empty entry at once, so the name is taken before any byte is written.
        memory_files_[name_out];
        const int handle = next_memory_handle_++;
        memory_handles_[handle] = name_out;
        return handle;
    }
    errno = EEXIST;
    return -1;
}

bool HeadlessHost::write_file_bytes(int handle, const std::uint8_t* bytes, std::size_t count) {
    if (!files_in_memory_) return PosixFileHost::file_write(handle, bytes, count);
    const auto open = memory_handles_.find(handle);
    if (open == memory_handles_.end()) return false;
    // The program renames and removes only closed files; bytes for a name gone are dropped.
    const auto file = memory_files_.find(open->second);
    if (file != memory_files_.end()) file->second.insert(file->second.end(), bytes, bytes + count);
    return true;
}

bool HeadlessHost::file_write(int handle, const std::uint8_t* bytes, std::size_t count) {
    if (on_file_write) on_file_write();
    if (fail_write_after_bytes >= 0) {
        // With a limit of 100 and 80 bytes out, a write of 50 stores 20 and then fails, leaving a
        // partial file. A write that ends exactly on the limit succeeds.
        const long room = std::max(0L, fail_write_after_bytes - bytes_written_);
        const auto n = std::min(count, static_cast<std::size_t>(room));
        if (n > 0 && !write_file_bytes(handle, bytes, n)) return false;
        bytes_written_ += static_cast<long>(n);
        if (n < count) return false;
        return true;
    }
    bytes_written_ += static_cast<long>(count);
    return write_file_bytes(handle, bytes, count);
}

bool HeadlessHost::file_close(int handle) {
    bool ok = false;
    if (files_in_memory_) {
        ok = memory_handles_.erase(handle) == 1;
    } else {
        ok = PosixFileHost::file_close(handle);
    }
    // The handle is closed even when the fault flag makes the call report failure.
    return ok && !fail_close;
}

bool HeadlessHost::file_rename(const char* from, const char* to) {
    if (fail_rename) return false;
    if (files_in_memory_) {
        const auto file = memory_files_.find(from);
        if (file == memory_files_.end() || *to == '\0' || std::strchr(to, '/') != nullptr) return false;
        if (file->first != to) {
            // The bytes are moved out before the erase, which invalidates the iterator. An
            // existing file under the new name is replaced, and renaming a file to itself changes
            // nothing.
            std::vector<std::uint8_t> bytes = std::move(file->second);
            memory_files_.erase(file);
            memory_files_[to] = std::move(bytes);
        }
    } else if (!PosixFileHost::file_rename(from, to)) {
        return false;
    }
    if (on_rename) on_rename(from, to);
    return true;
}

void HeadlessHost::file_remove(const char* name) {
    if (files_in_memory_) {
        memory_files_.erase(name);
    } else {
        PosixFileHost::file_remove(name);
    }
}

void HeadlessHost::end_process(int status, const Frame& frame) {
    // Ticks still run during this present if it has a cost, and a limit passed in it ends the run
    // before the status is reported.
    present(frame);
    stop_tick();
    throw ProcessEnded{status};
}

}  // namespace telvo
