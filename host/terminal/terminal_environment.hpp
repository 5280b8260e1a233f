// What the terminal host reads of the process's environment: the terminal's type and colours, the
// Escape timeout, and the variables by which a terminal says which it is.
#pragma once

#include "host/ansi/colour.hpp"

namespace telvo {

// What the host reads of its environment; a null pointer is a variable that is not set.
struct TerminalEnvironment {
    const char* term = nullptr;  // TERM: the Linux console, 256 colours
    const char* colorterm = nullptr;  // COLORTERM: 24-bit colour
    const char* escdelay = nullptr;  // ESCDELAY: the Escape timeout in milliseconds
    // Where the terminal says which it is (colour.hpp: TerminalIdentity tells what each means).
    const char* tmux = nullptr;
    const char* sty = nullptr;
    const char* xterm_version = nullptr;
    const char* vte_version = nullptr;
    const char* konsole_version = nullptr;
    const char* kitty_window_id = nullptr;
    const char* wezterm_executable = nullptr;
    const char* mlterm = nullptr;
    const char* term_program = nullptr;
    const char* wt_session = nullptr;
    const char* alacritty_window_id = nullptr;
    const char* ssh_connection = nullptr;  // SSH_CONNECTION: the terminal is an SSH client's
    static TerminalEnvironment of_process();  // from getenv
    TerminalIdentity identity() const;
};

}  // namespace telvo
