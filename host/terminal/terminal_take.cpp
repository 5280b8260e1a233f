// Taking the terminal and giving it back: raw mode with the interrupt keys kept, then the steps
// (terminal_steps.hpp); given back in reverse on every way out, and taken again whenever the
// program's process group owns the terminal once more.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_signals.hpp"

namespace telvo {

namespace {

bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

// The steps for the options frames are drawn with now. The give-back string is assembled into the
// buffer the crash handler is not pointed at, and only then pointed at.
void TerminalHost::choose_steps() {
    const StepChoice choice = steps_for(render_options_, linux_console_);
    take_bytes_ = take_bytes(choice);
    StepBytes* spare =
        give_back_bytes_.load() == &give_back_buffers_[0] ? &give_back_buffers_[1] : &give_back_buffers_[0];
    *spare = give_back_bytes(choice);
    give_back_bytes_.store(spare);
}

void TerminalHost::take_terminal() {
    termios now{};
    if (::tcgetattr(in_fd_, &now) == 0) {
        // Continued after a stop the host did not see (kill -STOP) with nobody having touched the
        // terminal, it is still in the host's own mode: the mode found first stays the one to give
        // back. Otherwise the mode as it is now is the user's (changed while the program was
        // stopped, or the shell's own).
        if (!(mode_taken_.load() && same_termios(now, raw_mode_))) found_mode_ = now;
        termios raw = found_mode_;
        // Raw input, but with ISIG kept: Ctrl-C and Ctrl-Z still signal the program. Ctrl-\ is
        // no quit key here but a character the fields take (28), as on the PC.
        raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
        raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        raw.c_cc[VQUIT] = _POSIX_VDISABLE;
        raw_mode_ = raw;
        if (same_termios(now, raw)) {
            mode_taken_.store(true);  // no flush: keys typed while the program was stopped are its own
        } else if (::tcsetattr(in_fd_, TCSAFLUSH, &raw) == 0) {
            mode_taken_.store(true);
        }
    }
    write_all(take_bytes_.bytes, take_bytes_.length);
    screen_taken_.store(true);
    repaint_needed_ = true;
}

// The program's process group is the terminal's foreground group. A terminal that is no
// controlling terminal of this session has no foreground group, and is the program's alone.
bool TerminalHost::owns_terminal() const {
    sigset_t previous;
    block_terminal_stops(previous);
    // No terminal at all (a socket): nobody else's to own.
    const pid_t foreground = in_fd_ < 0 ? -1 : ::tcgetpgrp(in_fd_);
    const bool owned = foreground < 0 || foreground == ::getpgrp();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return owned;
}

// After a continue, or now and then while in the background: the terminal is taken again (the
// mode, the steps, a whole repaint) when the program owns it, and let go of, untouched, when it
// does not: the shell has it, and has set its own mode.
void TerminalHost::take_again_if_foreground() {
    if (!owns_terminal()) {
        background_.store(true);
        screen_taken_.store(false);
        mode_taken_.store(false);
        return;
    }
    background_.store(false);
    if (output_pending()) stalled_since_us_ = clock_();  // the stall's count starts again
    take_terminal();
    query_size();
}

bool TerminalHost::take() {
    if (!take_signals()) return false;
    if (!screen_taken_.load()) {
        take_terminal();
        query_size();
    }
    return true;
}

void TerminalHost::give_back() {
    sigset_t previous;
    block_terminal_stops(previous);
    bool taken_nothing = false;
    if (screen_taken_.load()) {
        // The rest of a frame is worth nothing once the screen is given back: the steps' inverse
        // goes out in its place (an escape sequence cut short ends at its first ESC).
        drop_pending();
        const StepBytes* reverse = give_back_bytes_.load();
        write_all(reverse->bytes, reverse->length);
        constexpr std::string_view pop_title = "\x1b[23;2t";  // XTWINOPS 23: the title pushed, back
        if (title_pushed_) write_all(pop_title.data(), pop_title.size());
        title_pushed_ = false;
        drain_output();
        if (output_pending() && in_fd_ >= 0) {
            // A terminal nobody reads: what its driver holds is dropped, so that what gives it
            // back gets in as far as there is room.
            ::tcflush(in_fd_, TCOFLUSH);
            drop_pending();
            write_all(reverse->bytes, reverse->length);
        }
        taken_nothing = output_pending();
    }
    screen_taken_.store(false);
    // TCSAFLUSH would wait for the output to be sent first, which a terminal that takes nothing
    // never lets happen.
    if (mode_taken_.load()) {
        if (taken_nothing) ::tcflush(in_fd_, TCIFLUSH);
        ::tcsetattr(in_fd_, taken_nothing ? TCSANOW : TCSAFLUSH, &found_mode_);
    }
    mode_taken_.store(false);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace telvo
