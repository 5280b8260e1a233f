// The headless host: the program on a virtual clock, for tests. delay_ms advances the clock at
// once, keys arrive at scripted virtual times, the tick fires as the clock passes its times, and
// every presented frame can be recorded. end_process is reported to the test as ProcessEnded.
// The output file can be kept in memory, and a run can be bounded by steps rather than time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/host_side.hpp"
#include "host/posix/posix_files.hpp"

namespace telvo {

// Thrown by end_process: the run is over with this status.
struct ProcessEnded {
    int status;
};
// Thrown when the run asks for a key that the script will never give, or passes its time limit
// or its present limit (then `over_present_limit`).
struct ScriptEnded {
    std::uint64_t at_us;
    bool over_present_limit = false;
};

struct RecordedFrame {
    std::uint64_t at_us;
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries];
    int cursor_column;
    int cursor_row;
    bool cursor_visible;

    Cell cell(int column, int row) const { return cells[(row - 1) * screen_columns + (column - 1)]; }
    // The characters of one row, columns from..to (1-based, inclusive).
    std::string text(int row, int from = 1, int to = screen_columns) const;
};

// One wait of the program: when it began and how long it asked for.
struct RecordedSleep {
    std::uint64_t start_us;
    std::uint64_t duration_us;
};

class HeadlessHost final : public PosixFileHost {
public:
    HeadlessHost();

    // --- the script -----------------------------------------------------------------------
    // A key value at a virtual time (microseconds); keys are kept in time order.
    void key_at(std::uint64_t at_us, std::uint8_t value);
    // Key values at the current end of the script (or at `at_us` when later).
    void keys(const std::string& values, std::uint64_t at_us = 0);
    void extended_key(std::uint8_t scan_code, std::uint64_t at_us = 0);
    // The run is ended by ScriptEnded once the clock passes this (default: one virtual hour).
    void set_time_limit_us(std::uint64_t limit_us) { time_limit_us_ = limit_us; }
    // When on, a run whose script is used up ends (ScriptEnded) as soon as the main flow next
    // polls for a key, instead of running on to the time limit: the run then ends after a
    // number of steps bounded by the script. The tick's poll never ends it.
    void end_when_script_used(bool on) { end_when_script_used_ = on; }
    // The run is ended by ScriptEnded (over_present_limit) at the present after this many
    // (0, the default: no limit).
    void set_present_limit(std::size_t limit) { present_limit_ = limit; }
    // No key for this long (0, the default: no limit) ends the run as a hang-up ends the
    // terminal's (ProcessEnded with status 129, nothing presented), at the exact virtual time
    // the limit passes; a key counts from its scripted time, whether or not it has been read.
    void set_idle_limit_us(std::uint64_t limit_us) { limits_.set_idle_limit_us(limit_us, now_us_); }
    // Each present costs this much virtual time (default 0), as drawing a frame costs real time
    // on a real host: the pacing rules can then be seen to absorb it.
    void set_present_cost_us(std::uint64_t cost_us) { present_cost_us_ = cost_us; }

    // --- recording --------------------------------------------------------------------------
    void record_frames(bool on) { record_frames_ = on; }
    void record_sleeps(bool on) { record_sleeps_ = on; }
    const std::vector<RecordedFrame>& frames() const { return frames_; }
    const std::vector<RecordedSleep>& sleeps() const { return sleeps_; }
    std::size_t present_count() const { return present_count_; }
    // Called on every present, with the frame and the virtual time.
    std::function<void(const Frame&, std::uint64_t)> on_present;
    // Called on every tick, before the program's hook runs.
    std::function<void(std::uint64_t)> on_tick;
    std::uint64_t ticks_fired() const { return ticks_fired_; }
    bool tick_running() const { return tick_hook_ != nullptr; }
    std::size_t keys_left() const { return script_.size() - next_key_; }

    // --- file faults ------------------------------------------------------------------------
    // Writes fail once this many bytes have gone out (-1: never); the close or the rename fail.
    long fail_write_after_bytes = -1;
    bool fail_close = false;
    bool fail_rename = false;
    bool fail_create = false;
    // Called before each write of an output file's bytes, real or in memory: a test can end
    // the run in the middle of a save here.
    std::function<void()> on_file_write;

    // --- temporary names --------------------------------------------------------------------
    // The temporary names tried for a save are known in advance: the k-th name this host tries
    // (k = 1, 2, ...) is ".<target>." followed by k in eight decimal digits, so that a test can
    // plant files at them. With random names on, they come from the POSIX host's random source.
    void random_temporary_names(bool on) { random_names_ = on; }
    static std::string temporary_name(const std::string& target, unsigned k);

    // --- files kept in memory ---------------------------------------------------------------
    // When on, the output file primitives work on named byte strings held here rather than on
    // the current directory, which is never touched; names are plain (a name with "/" cannot
    // be created, as no directory exists), and the fault flags apply as with real files.
    void keep_files_in_memory(bool on) { files_in_memory_ = on; }
    // Every file of the memory, open ones and temporary ones included, by name.
    const std::map<std::string, std::vector<std::uint8_t>>& memory_files() const { return memory_files_; }
    void put_memory_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        memory_files_[name] = bytes;
    }
    // Called after each rename that succeeded, real or in memory.
    std::function<void(const char* from, const char* to)> on_rename;

    // --- Host -------------------------------------------------------------------------------
    void present(const Frame& frame) override;
    bool key_available() override;
    std::uint8_t read_key(const Frame& frame) override;
    std::uint64_t now_us() override { return now_us_; }
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override;
    void start_tick(TickHook hook) override;
    void stop_tick() override;
    int file_create_temporary(const char* target, char* name_out, std::size_t capacity) override;
    bool file_write(int handle, const std::uint8_t* bytes, std::size_t count) override;
    bool file_close(int handle) override;
    bool file_rename(const char* from, const char* to) override;
    void file_remove(const char* name) override;
    [[noreturn]] void end_process(int status, const Frame& frame) override;

protected:
    bool temporary_suffix(char* out, std::size_t length) override;

private:
    struct ScriptedKey {
        std::uint64_t at_us;
        std::uint8_t value;
    };
    void advance_to(std::uint64_t t_us);
    std::uint64_t idle_end_by(std::uint64_t t_us);
    [[noreturn]] void hang_up();
    void record(const Frame& frame);
    std::uint64_t script_end_us() const;
    bool write_file_bytes(int handle, const std::uint8_t* bytes, std::size_t count);

    std::uint64_t now_us_ = 0;
    std::uint64_t time_limit_us_ = 3'600'000'000ULL;
    std::vector<ScriptedKey> script_;
    std::size_t next_key_ = 0;
    bool record_frames_ = false;
    bool record_sleeps_ = true;
    std::vector<RecordedFrame> frames_;
    std::vector<RecordedSleep> sleeps_;
    std::size_t present_count_ = 0;
    TickHook tick_hook_ = nullptr;
    bool in_tick_ = false;  // the tick's hook is running
    std::uint64_t tick_start_us_ = 0;
    std::uint64_t tick_index_ = 0;
    std::uint64_t ticks_fired_ = 0;
    long bytes_written_ = 0;
    bool end_when_script_used_ = false;
    std::size_t present_limit_ = 0;
    std::uint64_t present_cost_us_ = 0;
    bool files_in_memory_ = false;
    std::map<std::string, std::vector<std::uint8_t>> memory_files_;
    std::map<int, std::string> memory_handles_;  // open files: handle to name
    int next_memory_handle_ = 3;
    SessionLimits limits_;
    bool random_names_ = false;
    unsigned names_tried_ = 0;
};

// The virtual time of tick k (k = 1, 2, ...) after a tick started at start_us:
// k * 65,536 / 1,193,182 seconds.
std::uint64_t tick_time_us(std::uint64_t start_us, std::uint64_t k);

}  // namespace telvo
