// The text console over one static TextScreen and an emulated 256-entry palette. Every change is
// made to the static state at once; the host is asked to show it only at the points where the
// program's pacing lets the user see it (delay_ms, read_key, key_waiting, pace_frame, the end).
#include "console/console.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "console/host_side.hpp"

namespace telvo {

namespace {

Host* host_ = nullptr;
Cell screen_[screen_cells];
ColourTriple palette_[palette_entries];
int cursor_column_ = 1;
int cursor_row_ = 1;
bool cursor_visible_ = true;
std::uint8_t text_attribute_ = 0x07;
std::uint64_t frame_deadline_us_ = 0;
bool still = false;
thread_local bool on_tick_ = false;
// The program's tick hook; the host calls tick() and the console marks the call as the tick's.
std::atomic<void (*)()> tick_hook_{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void tick() {
    on_tick_ = true;
    if (void (*hook)() = tick_hook_.load(std::memory_order_acquire); hook != nullptr) hook();
    on_tick_ = false;
}

constexpr Cell start_cell{0x20, 0x07};

bool inside(int column, int row) { return column >= 1 && column <= screen_columns && row >= 1 && row <= screen_rows; }

Cell& cell_at(int column, int row) { return screen_[(row - 1) * screen_columns + (column - 1)]; }

void present() { host_->present(console_frame()); }

void reset_output_file();

}  // namespace

const ColourTriple* standard_vga_palette() {
    // The first 64 entries are the EGA-compatible colours the BIOS loads for text mode: bits 0-2
    // add two thirds of blue, green, red; bits 3-5 add one third. The rest start black.
    static const auto table = [] {
        struct Table {
            ColourTriple entries[palette_entries];
        } t{};
        for (int n = 0; n < 64; ++n) {
            auto level = [n](int high_bit, int low_bit) {
                return static_cast<std::uint8_t>(((n >> high_bit) & 1) * 42 + ((n >> low_bit) & 1) * 21);
            };
            t.entries[n] = ColourTriple{level(2, 5), level(1, 4), level(0, 3)};
        }
        return t;
    }();
    return table.entries;
}

void console_init(Host& host) {
    host_ = &host;
    for (auto& cell : screen_) cell = start_cell;
    std::memcpy(palette_, standard_vga_palette(), sizeof palette_);
    cursor_column_ = 1;
    cursor_row_ = 1;
    cursor_visible_ = true;
    text_attribute_ = static_cast<std::uint8_t>(cell_at(1, 1).attribute & 0x7F);
    frame_deadline_us_ = 0;
    still = false;
    tick_hook_.store(nullptr);
    reset_output_file();
}

Frame console_frame() { return Frame{screen_, palette_, cursor_column_, cursor_row_, cursor_visible_}; }

void put_cells(int left, int top, int right, int bottom, const Cell* cells) {
    if (!inside(left, top) || !inside(right, bottom) || left > right || top > bottom) return;
    const int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        std::memcpy(&cell_at(left, row), cells, static_cast<std::size_t>(width) * sizeof(Cell));
        cells += width;
    }
}

void move_cells(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    const int dest_right = dest_left + (right - left);
    const int dest_bottom = dest_top + (bottom - top);
    if (!inside(left, top) || !inside(right, bottom) || left > right || top > bottom) return;
    if (!inside(dest_left, dest_top) || !inside(dest_right, dest_bottom)) return;
    const auto width_bytes = static_cast<std::size_t>(right - left + 1) * sizeof(Cell);
    // Rows are copied in the order that never reads a row already overwritten; memmove keeps a
    // row correct when it overlaps itself sideways.
    if (dest_top > top) {
        for (int row = bottom; row >= top; --row)
            std::memmove(&cell_at(dest_left, dest_top + (row - top)), &cell_at(left, row), width_bytes);
    } else {
        for (int row = top; row <= bottom; ++row)
            std::memmove(&cell_at(dest_left, dest_top + (row - top)), &cell_at(left, row), width_bytes);
    }
}

Cell& screen_cell(int column, int row) {
    // Outside the screen the offset rule would leave the buffer; such a call clamps instead.
    if (column < 1) column = 1;
    if (column > screen_columns) column = screen_columns;
    if (row < 1) row = 1;
    if (row > screen_rows) row = screen_rows;
    return cell_at(column, row);
}

void set_cursor_pos(int column, int row) {
    if (!inside(column, row)) return;
    cursor_column_ = column;
    cursor_row_ = row;
}

int cursor_col() { return cursor_column_; }
int cursor_row() { return cursor_row_; }

void set_cursor_shape(int shape) { cursor_visible_ = shape != cursor_none; }

std::uint8_t text_attribute() { return text_attribute_; }

void set_text_colour(int colour) {
    text_attribute_ = static_cast<std::uint8_t>((text_attribute_ & 0x70) | (colour & 0x0F));
}

void clear_screen() {
    for (auto& cell : screen_) cell = Cell{0x20, text_attribute_};
    cursor_column_ = 1;
    cursor_row_ = 1;
}

void clear_to_eol() {
    for (int column = cursor_column_; column <= screen_columns; ++column)
        cell_at(column, cursor_row_) = Cell{0x20, text_attribute_};
}

void write_char(std::uint8_t character) {
    if (character == '\r') {
        cursor_column_ = 1;
        return;
    }
    if (character == '\n') {
        if (cursor_row_ < screen_rows) ++cursor_row_;
        return;
    }
    cell_at(cursor_column_, cursor_row_) = Cell{character, text_attribute_};
    // The cursor stops at column 80: nothing wraps and nothing scrolls.
    if (cursor_column_ < screen_columns) ++cursor_column_;
}

int write_text(const char* format, const char* s1, const char* s2) {
    const char* args[2] = {s1, s2};
    int next_arg = 0;
    int written = 0;
    auto put = [&written](const char* text) {
        for (; *text != '\0'; ++text) {
            write_char(static_cast<std::uint8_t>(*text));
            ++written;
        }
    };
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* arg = next_arg < 2 ? args[next_arg++] : nullptr;
            if (arg != nullptr) put(arg);
            ++p;
            continue;
        }
        write_char(static_cast<std::uint8_t>(*p));
        ++written;
    }
    return written;
}

bool key_waiting() {
    if (!on_tick_) present();
    return host_->key_available();
}

std::uint8_t read_key() { return host_->read_key(console_frame()); }

void set_still_screens(bool on) { still = on; }

bool still_screens() { return still; }

void motion_delay_ms(int ms) {
    if (!still) delay_ms(ms);
}

void delay_ms(int ms) {
    // The pause counts from the call, so the time the frame takes to reach the terminal is part
    // of it rather than added to every step of an animation.
    const std::uint64_t start_us = host_->now_us();
    present();
    if (ms <= 0) return;
    host_->sleep_until_us(start_us + static_cast<std::uint64_t>(ms) * 1000U, console_frame());
}

void pace_frame(int period_us) {
    present();
    const std::uint64_t now = host_->now_us();
    const auto period = static_cast<std::uint64_t>(period_us);
    // A pass that overran its frame starts a fresh count rather than racing to catch up.
    if (frame_deadline_us_ == 0 || frame_deadline_us_ + period < now) frame_deadline_us_ = now;
    frame_deadline_us_ += period;
    host_->sleep_until_us(frame_deadline_us_, console_frame());
}

int to_lower(int character) { return character >= 'A' && character <= 'Z' ? character + ('a' - 'A') : character; }

void console_start_tick(void (*hook)()) {
    tick_hook_.store(hook, std::memory_order_release);
    host_->start_tick(tick);
}

void console_stop_tick() {
    host_->stop_tick();
    tick_hook_.store(nullptr);
}

void write_palette_entry(int index, const ColourTriple& colour) {
    palette_[index & 0xFF] =
        ColourTriple{static_cast<std::uint8_t>(colour.red & 0x3F), static_cast<std::uint8_t>(colour.green & 0x3F),
                     static_cast<std::uint8_t>(colour.blue & 0x3F)};
}

void read_palette_entry(int index, ColourTriple& colour) { colour = palette_[index & 0xFF]; }

// --- output file -------------------------------------------------------------------------

struct OutputFile {
    int handle = -1;
    bool failed = false;
    std::size_t used = 0;
    std::uint8_t buffer[4096];
    char target[256];
    char temporary[300];
};

namespace {
OutputFile output_file_;
bool output_file_open_ = false;

void reset_output_file() {
    output_file_ = OutputFile{};
    output_file_open_ = false;
}

bool flush(OutputFile& file) {
    if (file.used == 0) return true;
    const bool ok = host_->file_write(file.handle, file.buffer, file.used);
    file.used = 0;
    return ok;
}

}  // namespace

OutputFile* open_output_file(const char* name) {
    if (output_file_open_ || std::strlen(name) + 1 > sizeof output_file_.target) return nullptr;
    OutputFile& file = output_file_;
    std::strcpy(file.target, name);
    // The temporary file is a hidden name beside the target, so the rename never crosses a
    // file system; the host picks the name, as only it has a source of fresh ones.
    file.handle = host_->file_create_temporary(file.target, file.temporary, sizeof file.temporary);
    if (file.handle < 0) return nullptr;
    file.failed = false;
    file.used = 0;
    output_file_open_ = true;
    return &file;
}

bool write_byte(OutputFile* file, std::uint8_t byte) {
    if (file == nullptr || file->failed) return false;
    file->buffer[file->used++] = byte;
    if (file->used == sizeof file->buffer && !flush(*file)) file->failed = true;
    return !file->failed;
}

bool close_file(OutputFile* file) {
    if (file == nullptr) return false;
    Host& host = *host_;
    bool ok = !file->failed && flush(*file);
    ok = host.file_close(file->handle) && ok;
    ok = ok && host.file_rename(file->temporary, file->target);
    if (!ok) host.file_remove(file->temporary);
    file->handle = -1;
    output_file_open_ = false;
    return ok;
}

void end_process(int status) {
    host_->end_process(status, console_frame());
    std::abort();  // a host's end_process does not return
}

}  // namespace telvo
