// The program driver: the start-up presentation, the role carousel with its credits ticker, and
// the exit screen.
#pragma once

#include <cstdint>

namespace telvo {

// Puts the state of every subsystem above the console back as it is at process start (the
// console's own is reset by console_init).
void reset_program_state();

// Runs the program: start-up, then the carousel until Exit ends the process. Returns only when an
// application file could not be written (the message stands on the screen).
void main_routine();

// The credits ticker's text, 137 characters; where it stands is carousel.marquee_position.
extern const char marquee_text[];
inline constexpr int marquee_length = 137;
void marquee_head();
void marquee_step();

// The pause after each one-column move of the title slide-out.
inline constexpr int title_slide_pause_ms = 3;

// The exit screen: shows the instructions, waits for a key, signs off and ends with status 0.
[[noreturn]] void show_exit_screen();
// Hands the console back empty, with the normal cursor.
void restore_console();

}  // namespace telvo
