#include "host/terminal/terminal_environment.hpp"

#include <cstdlib>

namespace telvo {

TerminalEnvironment TerminalEnvironment::of_process() {
    TerminalEnvironment e{std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("ESCDELAY")};
    e.tmux = std::getenv("TMUX");
    e.sty = std::getenv("STY");
    e.xterm_version = std::getenv("XTERM_VERSION");
    e.vte_version = std::getenv("VTE_VERSION");
    e.konsole_version = std::getenv("KONSOLE_VERSION");
    e.kitty_window_id = std::getenv("KITTY_WINDOW_ID");
    e.wezterm_executable = std::getenv("WEZTERM_EXECUTABLE");
    e.mlterm = std::getenv("MLTERM");
    e.term_program = std::getenv("TERM_PROGRAM");
    e.wt_session = std::getenv("WT_SESSION");
    e.alacritty_window_id = std::getenv("ALACRITTY_WINDOW_ID");
    e.ssh_connection = std::getenv("SSH_CONNECTION");
    return e;
}

TerminalIdentity TerminalEnvironment::identity() const {
    return TerminalIdentity{term,
                            colorterm,
                            tmux,
                            sty,
                            xterm_version,
                            vte_version,
                            konsole_version,
                            kitty_window_id,
                            wezterm_executable,
                            mlterm,
                            term_program,
                            wt_session,
                            alacritty_window_id};
}

}  // namespace telvo
