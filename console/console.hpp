// The text console: the one door through which the program reaches the screen, the keyboard, the
// clock, the output file and the process end. One 80 x 25 TextScreen backs every operation.
// Coordinates are 1-based, column first, over the whole screen.
//
// Changes reach the display before the next delay_ms, read_key or key_waiting of the main flow;
// nothing is drawn in between, so a burst of operations without a pause shows as one frame.
// All state is static; nothing here allocates.
#pragma once

#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

// The console is bound to its host and reset by console_init (console/host_side.hpp), which the
// program's main calls before anything here.

// --- cells -------------------------------------------------------------------------------
void put_cells(int left, int top, int right, int bottom, const Cell* cells);
void move_cells(int left, int top, int right, int bottom, int dest_left, int dest_top);
// The cell at byte offset (row - 1) * 160 + (column - 1) * 2 of the screen; read or written whole
// or by its character. Ignores the cursor and text_attribute.
Cell& screen_cell(int column, int row);

// --- cursor and text ---------------------------------------------------------------------
void set_cursor_pos(int column, int row);  // off the screen: ignored
int cursor_col();
int cursor_row();
enum : int { cursor_none = 0, cursor_normal = 2 };
void set_cursor_shape(int shape);  // 0 hides, 2 shows the underline cursor
std::uint8_t text_attribute();
void set_text_colour(int colour);  // foreground only; blink cleared, background kept
void clear_screen();  // blanks in text_attribute; cursor to 1,1
void clear_to_eol();  // blanks from the cursor to column 80; cursor stays
// Writes at the cursor in text_attribute and moves it past; "%s" is the only conversion.
// CR goes to column 1, LF one row down; nothing is written past column 80 and nothing scrolls.
// Returns the count of characters put on the screen.
int write_text(const char* format, const char* s1 = nullptr, const char* s2 = nullptr);
void write_char(std::uint8_t character);

// --- keyboard and clock ------------------------------------------------------------------
bool key_waiting();  // never waits or consumes; from the tick it never presents
std::uint8_t read_key();  // waits; extended keys arrive as 0, then the scan code
void delay_ms(int ms);  // presents, then waits at least ms
// One pass of a fixed-rate loop: presents, then waits until the next frame boundary, `period_us`
// after the previous one (the first call starts the count from now).
void pace_frame(int period_us);
int to_lower(int character);

// Still screens, for whoever motion troubles: when on, motion_delay_ms neither presents nor waits,
// so that a slide, a fade or the intro shows only its end, at once. Off after console_init.
void set_still_screens(bool on);
bool still_screens();
// One step of an animation: delay_ms, or nothing with still screens.
void motion_delay_ms(int ms);

// The periodic timer tick: `hook` runs about 18.2 times a second (the PC timer's rate) until
// console_stop_tick, possibly on another thread. From the hook, key_waiting neither presents nor
// waits; the hook must not call anything else that presents.
void console_start_tick(void (*hook)());
void console_stop_tick();

// --- palette -----------------------------------------------------------------------------
void write_palette_entry(int index, const ColourTriple& colour);  // keeps the low 6 bits
void read_palette_entry(int index, ColourTriple& colour);
// The standard VGA text palette the console starts with.
const ColourTriple* standard_vga_palette();

// --- output file and process end ---------------------------------------------------------
// The output file is written to a temporary file in the current directory and takes its name
// only when every byte and the close have succeeded (close_file); on any failure the temporary
// file is removed and whatever had the name before is left as it was.
struct OutputFile;
OutputFile* open_output_file(const char* name);  // none (nullptr) when it cannot be created
bool write_byte(OutputFile* file, std::uint8_t byte);
bool close_file(OutputFile* file);  // false when any write, the close or the rename failed
[[noreturn]] void end_process(int status);

}  // namespace telvo
