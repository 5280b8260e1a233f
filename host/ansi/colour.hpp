// Colour for the terminal host: how many colours the terminal takes, and the nearest colour it
// can show for a palette entry when that is fewer than 24-bit.
#pragma once

#include <cstdint>

#include "console/cell.hpp"

namespace telvo {

enum class ColourMode { truecolor, palette256, ansi16 };

// 24-bit when COLORTERM says truecolor or 24bit; else 256 when TERM names 256color; else 16. Null means unset.
ColourMode colour_mode_from_env(const char* term, const char* colorterm);

// The environment variables that tell which terminal the program runs in; null where unset.
struct TerminalIdentity {
    const char* term = nullptr;
    const char* colorterm = nullptr;
    const char* tmux = nullptr;  // TMUX, STY: inside a multiplexer
    const char* sty = nullptr;
    const char* xterm_version = nullptr;  // "XTerm(379)"
    const char* vte_version = nullptr;  // "7006" for 0.70.6
    const char* konsole_version = nullptr;
    const char* kitty_window_id = nullptr;
    const char* wezterm_executable = nullptr;
    const char* mlterm = nullptr;
    const char* term_program = nullptr;  // "iTerm.app", "WezTerm", "vscode", ...
    const char* wt_session = nullptr;  // Windows Terminal
    const char* alacritty_window_id = nullptr;
};

// As above, and 24-bit as well in the terminals that announce themselves and are known to show
// it (xterm from patch 331, VTE from 0.36, Konsole, kitty, WezTerm, mlterm, iTerm2, VS Code,
// Windows Terminal). Inside tmux or screen only COLORTERM and TERM count: they are what the
// multiplexer itself shows, whatever terminal it was started from.
ColourMode colour_mode_from_env(const TerminalIdentity& identity);

// Inside tmux or screen: TMUX or STY set, or TERM screen* or tmux*.
bool inside_multiplexer(const TerminalIdentity& identity);

struct Rgb8 {
    std::uint8_t red, green, blue;
    friend constexpr bool operator==(Rgb8, Rgb8) = default;
};

Rgb8 rgb8_of(ColourTriple c);

// The nearest colour of the xterm 256-colour palette (the 6x6x6 cube and the 24 greys, indexes 16-255;
// the first 16 are left out because terminals differ in them).
int nearest_256(Rgb8 c);

// The nearest of the 16 ANSI colours (0-7 normal, 8-15 bright, in ANSI order as SGR 30-37 / 90-97 use them),
// taking the standard VGA values for them (ANSI 1 red = VGA 4 (170,0,0), ANSI 3 = VGA brown (170,85,0), ...).
int nearest_16(Rgb8 c);

}  // namespace telvo
