// The terminal host over POSIX termios and poll().
#include "host/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/terminal/capabilities.hpp"
#include "host/ansi/colour.hpp"
#include "host/ansi/renderer.hpp"

namespace telvo {

namespace {

// --- the steps that take the terminal ----------------------------------------------------------

// After raw mode, each step is a sequence that takes part of the terminal and the one that gives
// it back. The steps with nothing to send at the start stand for state the frames change.
enum class Where {
    everywhere,
    off_ansi_bbs,
    off_linux_console,  // and off ANSI-BBS clients
    with_console_palette,
    with_terminal_palette,  // of a terminal emulator
    with_bbs_palette,  // of an ANSI-BBS client
    with_cursor_colour,
    with_synchronized_updates
};
struct Step {
    std::string_view take;
    std::string_view give_back;
    Where where;
};
constexpr Step steps[] = {
    // The alternate screen: the user's own screen comes back as it was. An ANSI-BBS client has
    // none: its screen is cleared at the end instead (the next step).
    {"\x1b[?1049h", "\x1b[?1049l", Where::off_ansi_bbs},
    // The screen cleared and the cursor home before it is left: where there is no alternate
    // screen (the Linux console, GNU screen without altscreen) no art stays behind and the last
    // lines start on a row of their own; elsewhere it clears only the program's screen.
    {"", "\x1b[H\x1b[2J", Where::everywhere},
    // Autowrap off, so that the bottom-right cell never scrolls the screen.
    {"\x1b[?7l", "\x1b[?7h", Where::everywhere},
    // The cursor hidden until a frame shows it.
    {"\x1b[?25l", "\x1b[?25h", Where::everywhere},
    // DECSCUSR 0: the cursor shape the user has by default (frames set the underline).
    {"", "\x1b[0 q", Where::off_linux_console},
    // The colours of the last frame.
    {"", "\x1b[0m", Where::everywhere},
    // The Linux console's own palette.
    {"", "\x1b]R", Where::with_console_palette},
    // OSC 104 for each of the 16 entries frames set by OSC 4: the user's own palette. One by
    // one, since st takes an OSC 104 without an entry as nothing.
    {"",
     "\x1b]104;0\x1b\\\x1b]104;1\x1b\\\x1b]104;2\x1b\\\x1b]104;3\x1b\\\x1b]104;4\x1b\\\x1b]104;5\x1b\\\x1b]104;"
     "6\x1b\\\x1b]104;7\x1b\\"
     "\x1b]104;8\x1b\\\x1b]104;9\x1b\\\x1b]104;10\x1b\\\x1b]104;11\x1b\\\x1b]104;12\x1b\\\x1b]104;13\x1b\\\x1b]104;"
     "14\x1b\\\x1b]104;15\x1b\\",
     Where::with_terminal_palette},
    // OSC 104 without an entry: a CTerm client's whole palette, as it was.
    {"", "\x1b]104\x1b\\", Where::with_bbs_palette},
    // OSC 112: the user's own cursor colour, where frames set it by OSC 12.
    {"", "\x1b]112\x1b\\", Where::with_cursor_colour},
    // A synchronized update cut short by a crash; not where frames have no marks (st prints an
    // error for a mode it does not know).
    {"", "\x1b[?2026l", Where::with_synchronized_updates},
};

// The terminals the steps differ on: every combination, indexed by its bits.
struct Kind {
    bool linux_console;
    bool console_palette;
    bool terminal_palette;
    bool cursor_colour;
    bool synchronized_updates;
    bool ansi_bbs = false;
};
constexpr std::size_t kind_index(Kind kind) {
    return (kind.linux_console ? 1U : 0U) | (kind.console_palette ? 2U : 0U) | (kind.terminal_palette ? 4U : 0U) |
           (kind.cursor_colour ? 8U : 0U) | (kind.synchronized_updates ? 16U : 0U) | (kind.ansi_bbs ? 32U : 0U);
}
constexpr Kind kind_of_index(std::size_t i) {
    return Kind{(i & 1U) != 0, (i & 2U) != 0, (i & 4U) != 0, (i & 8U) != 0, (i & 16U) != 0, (i & 32U) != 0};
}
constexpr std::size_t kind_count = 64;

constexpr bool applies(const Step& step, Kind kind) {
    switch (step.where) {
    case Where::everywhere: return true;
    case Where::off_ansi_bbs: return !kind.ansi_bbs;
    case Where::off_linux_console: return !kind.linux_console && !kind.ansi_bbs;
    case Where::with_console_palette: return kind.console_palette;
    case Where::with_terminal_palette: return kind.terminal_palette && !kind.ansi_bbs;
    case Where::with_bbs_palette: return kind.terminal_palette && kind.ansi_bbs;
    case Where::with_cursor_colour: return kind.cursor_colour;
    case Where::with_synchronized_updates: return kind.synchronized_updates;
    }
    return true;
}

using FixedBytes = TerminalHost::FixedBytes;
constexpr std::uint64_t background_check_us = 250'000;
constexpr std::size_t fixed_room = sizeof FixedBytes{}.bytes;

constexpr void append(FixedBytes& out, std::string_view bytes) {
    // Evaluated only while the program is built: a string that outgrows its room stops the build.
    if (bytes.size() > fixed_room - out.length) throw "the terminal's steps need more room";
    for (const char c : bytes) out.bytes[out.length++] = c;
}

// What taking the terminal sends (after raw mode), and the steps given back in reverse as one
// fixed string: what the crash handler sends, since it can do no more than write() and
// tcsetattr().
constexpr FixedBytes take_bytes_of(Kind kind) {
    FixedBytes out{};
    for (const Step& step : steps)
        if (applies(step, kind)) append(out, step.take);
    return out;
}
constexpr FixedBytes give_back_bytes_of(Kind kind) {
    FixedBytes out{};
    for (std::size_t i = std::size(steps); i > 0; --i)
        if (applies(steps[i - 1], kind)) append(out, steps[i - 1].give_back);
    return out;
}

constexpr std::size_t total_length(Kind kind, bool give_back) {
    std::size_t n = 0;
    for (const Step& step : steps)
        if (applies(step, kind)) n += give_back ? step.give_back.size() : step.take.size();
    return n;
}

template <bool give_back>
constexpr std::array<FixedBytes, kind_count> strings_of_every_kind() {
    std::array<FixedBytes, kind_count> out{};
    for (std::size_t i = 0; i < kind_count; ++i)
        out[i] = give_back ? give_back_bytes_of(kind_of_index(i)) : take_bytes_of(kind_of_index(i));
    return out;
}
constexpr std::array<FixedBytes, kind_count> take_bytes = strings_of_every_kind<false>();
constexpr std::array<FixedBytes, kind_count> give_back_bytes = strings_of_every_kind<true>();
constexpr bool every_string_whole() {
    for (std::size_t i = 0; i < kind_count; ++i) {
        const Kind kind = kind_of_index(i);
        if (total_length(kind, false) > fixed_room || total_length(kind, true) > fixed_room) return false;
        if (take_bytes[i].length != total_length(kind, false)) return false;
        if (give_back_bytes[i].length != total_length(kind, true)) return false;
    }
    return true;
}
static_assert(every_string_whole(), "each take and give-back string holds all of its steps");

// --- signals ---------------------------------------------------------------------------------

// The host the handlers act for: the one that has taken its terminal.
std::atomic<TerminalHost*> running_host{nullptr};
static_assert(std::atomic<TerminalHost*>::is_always_lock_free, "the signal handlers read the host without a lock");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handlers need a lock-free mask");
static_assert(std::atomic<bool>::is_always_lock_free, "the crash handler reads the taken flags without a lock");
static_assert(std::atomic<const FixedBytes*>::is_always_lock_free, "the crash handler reads the steps without a lock");

// The signals are sorted by one rule over the whole range, 1 to NSIG - 1, the real-time ones
// included: every signal ends the process by default except those whose default is to be
// ignored (SIGCHLD, SIGURG, SIGWINCH), to continue (SIGCONT) or to stop (SIGSTOP, SIGTSTP,
// SIGTTIN, SIGTTOU). Of those that end it, SIGKILL cannot be caught, and SIGPIPE and SIGXFSZ are
// ignored (so that the write that caused them fails with an error); the rest are of two kinds.
// Those raised by the instruction that faulted (a breakpoint, a bad system call among them)
// cannot return to it: the handler gives the terminal back itself and dies at once. All others
// (sent from outside, or by the kernel for something that has passed: a timer, the CPU time
// limit, a ready descriptor) are recorded, and the main flow ends the program in its next wait.
// The numbers the C library keeps for itself (between SIGSYS and SIGRTMIN) are refused by
// sigaction, and stay the library's.
constexpr bool default_ends_process(int signal_number) {
    switch (signal_number) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;
    default: return signal_number > 0 && signal_number < NSIG;
    }
}
constexpr bool is_crash_signal(int signal_number) {
    switch (signal_number) {
    case SIGSEGV:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS: return true;
    default: return false;
    }
}
constexpr bool is_ending_signal(int signal_number) {
    return default_ends_process(signal_number) && !is_crash_signal(signal_number) && signal_number != SIGKILL &&
           signal_number != SIGPIPE && signal_number != SIGXFSZ;
}
constexpr bool is_event_signal(int signal_number) {
    return signal_number == SIGWINCH || signal_number == SIGTSTP || signal_number == SIGCONT;
}
constexpr bool is_handled_signal(int signal_number) {
    return is_ending_signal(signal_number) || is_crash_signal(signal_number) || is_event_signal(signal_number);
}
// The handlers found when the host took the signals, by number, put back when it lets them go.
struct sigaction found_actions[NSIG];
bool found_action_saved[NSIG];

// The pending mask has one bit per signal number.
using SignalMask = std::uint64_t;
static_assert(NSIG - 1 <= 64, "every signal number has a bit in the pending mask");
constexpr SignalMask signal_bit(int signal_number) {
    assert(signal_number > 0 && signal_number < NSIG);
    return SignalMask{1} << static_cast<unsigned>(signal_number - 1);
}

// The terminal may already belong to the shell when it is given back (the user stopped a
// wrapper script first, say): with SIGTTOU blocked, the mode is set rather than the program
// stopped half-way. Async-signal-safe.
void block_terminal_stops(sigset_t& previous) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &only, &previous);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

bool same_termios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void close_if_open(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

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

TerminalHost::TerminalHost(int in_fd, int out_fd, const TerminalEnvironment& environment, MonotonicClock clock,
                           std::optional<ColourMode> colours)
    : TerminalHost(std::make_unique<TtyTransport>(in_fd, out_fd), environment, clock, colours, Sequences::xterm,
                   GlyphEncoding::utf8) {}

TerminalHost::TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment,
                           MonotonicClock clock, Sequences sequences, GlyphEncoding glyphs)
    : TerminalHost(std::move(transport), environment, clock, std::nullopt, sequences, glyphs) {}

TerminalHost::TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment,
                           MonotonicClock clock, std::optional<ColourMode> colours, Sequences sequences,
                           GlyphEncoding glyphs)
    : transport_(std::move(transport)),
      in_fd_(transport_->terminal_fd()),
      out_fd_(transport_->output_fd()),
      clock_(clock),
      identity_(environment.identity()),
      colours_override_(colours),
      ansi_bbs_(sequences == Sequences::ansi_bbs),
      pump_(*transport_, escape_timeout_us_from_env(environment.escdelay), clock) {
    RenderOptions options;
    options.sequences = sequences;
    options.glyphs = glyphs;
    if (ansi_bbs_) {
        // A board's caller: the 16 colours, the client's own cursor, no marks around frames;
        // palette mode where the client turns out to be CTerm's (query_capabilities).
        options.colour_mode = ColourMode::ansi16;
        options.cursor_shape = CursorShape::terminal_own;
        options.synchronized_updates = false;
        pump_.decoder().take_ansi_bbs_keys(glyphs == GlyphEncoding::cp437);
    } else {
        options.colour_mode = colours.value_or(colour_mode_from_env(identity_));
        linux_console_ = environment.term != nullptr && std::strcmp(environment.term, "linux") == 0;
        console_palette_ = linux_console_ && options.colour_mode == ColourMode::ansi16;
        options.console_palette = console_palette_;
        options.cursor_shape = cursor_shape_for(identity_);
    }
    render_options_ = options;
    renderer_ = std::make_unique<Renderer>(options);
    const Kind kind{linux_console_, console_palette_, false, false, options.synchronized_updates, ansi_bbs_};
    take_bytes_ = &take_bytes[kind_index(kind)];
    give_back_bytes_.store(&give_back_bytes[kind_index(kind)]);
    if (::pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_pipe_error_ = errno;
        wake_pipe_[0] = wake_pipe_[1] = -1;
    }
}

TerminalHost::~TerminalHost() {
    tick_.stop();
    give_back();
    if (signals_taken_) {
        for (int s = 1; s < NSIG; ++s)
            if (found_action_saved[s]) ::sigaction(s, &found_actions[s], nullptr);
        running_host.store(nullptr);
    }
    close_if_open(wake_pipe_[0]);
    close_if_open(wake_pipe_[1]);
}

// --- signals -----------------------------------------------------------------------------------

void TerminalHost::wake_main_flow() {
    const char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed then.
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
}

void TerminalHost::record_signal(int signal_number) {
    const int saved_errno = errno;
    TerminalHost* host = running_host.load();
    if (host != nullptr) {
        if (signal_number == SIGCONT) host->continued_count_.fetch_add(1);
        if (signal_number == SIGTSTP) host->continued_at_stop_request_.store(host->continued_count_.load());
        host->pending_signals_.fetch_or(signal_bit(signal_number));
        host->wake_main_flow();
    }
    errno = saved_errno;
}

void TerminalHost::give_back_after_crash(int signal_number) {
    // First, before a write to the terminal that could block: no half-written application left.
    posix_remove_file_in_progress();
    sigset_t previous;
    block_terminal_stops(previous);
    const TerminalHost* host = running_host.load();
    if (host != nullptr) {
        if (host->screen_taken_.load()) {
            const FixedBytes* reverse = host->give_back_bytes_.load();
            [[maybe_unused]] const ssize_t n = ::write(host->out_fd_, reverse->bytes, reverse->length);
        }
        if (host->mode_taken_.load()) ::tcsetattr(host->in_fd_, TCSAFLUSH, &host->found_mode_);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void TerminalHost::give_back_at_exit() {
    if (TerminalHost* host = running_host.load()) host->give_back();
}

// --- screen, keys, size ------------------------------------------------------------------------

void TerminalHost::write_all(const char* bytes, std::size_t count) {
    while (count > 0 && !output_lost_) {
        const ssize_t n = transport_->write(bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd writable{out_fd_, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else {
            output_lost_ = true;  // the terminal has gone; nothing more can be shown
            if (transport_->write_failure_hangs_up()) {
                pending_signals_.fetch_or(signal_bit(SIGHUP));
                wake_main_flow();
            }
        }
    }
}

void TerminalHost::query_size() {
    int columns = 0;
    int rows = 0;
    if (transport_->size(columns, rows)) {
        terminal_columns_ = columns;
        terminal_rows_ = rows;
    }
}

// What the transport saw beside the keys, as the signals a terminal driver would have sent.
void TerminalHost::take_transport_events() {
    const unsigned events = transport_->take_events();
    if (events == 0) return;
    if ((events & Transport::interrupted) != 0) pending_signals_.fetch_or(signal_bit(SIGINT));
    if ((events & Transport::resized) != 0) pending_signals_.fetch_or(signal_bit(SIGWINCH));
    if ((events & Transport::typed) != 0) terminal_type_arrived_.store(true);
    wake_main_flow();
}

// An ANSI-BBS client gets UTF-8 where its terminal type says it takes it, code page 437
// otherwise; a type named late (a slow link) changes the glyphs, and the screen is drawn again.
void TerminalHost::settle_glyphs() {
    const GlyphEncoding glyphs = terminal_type_says_utf8(transport_->terminal_type()) ? GlyphEncoding::utf8
                                                                                      : GlyphEncoding::cp437;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        pump_.decoder().take_ansi_bbs_keys(glyphs == GlyphEncoding::cp437);
    }
    if (render_options_.glyphs == glyphs) return;
    render_options_.glyphs = glyphs;
    renderer_ = std::make_unique<Renderer>(render_options_);
    repaint_needed_ = true;
}

// The caller holds pump_mutex_, so no other thread reads between the poll and the read.
void TerminalHost::pump_keyboard_locked() {
    if (background_.load()) return;  // a read in the background would stop the program (SIGTTIN)
    const InputPump::Result result = pump_.pump();
    if (result == InputPump::Result::read_some) limits_.key_arrived(clock_());
    take_transport_events();
    if (result == InputPump::Result::hung_up) {
        // The terminal hung up: the program ends as it would on SIGHUP.
        pending_signals_.fetch_or(signal_bit(SIGHUP));
        wake_main_flow();
    } else if (result == InputPump::Result::read_some && std::this_thread::get_id() != main_thread_) {
        // The main flow may be waiting on the keyboard for bytes this thread has just taken.
        wake_main_flow();
    }
}

// --- taking and giving back --------------------------------------------------------------------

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
    write_all(take_bytes_->bytes, take_bytes_->length);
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
    take_terminal();
    query_size();
}

bool TerminalHost::take() {
    if (!signals_taken_) {
        TerminalHost* none = nullptr;
        if (!running_host.compare_exchange_strong(none, this)) return false;
        signals_taken_ = true;
        main_thread_ = std::this_thread::get_id();
        for (int s = 1; s < NSIG; ++s) {
            found_action_saved[s] = is_handled_signal(s) && ::sigaction(s, nullptr, &found_actions[s]) == 0;
            if (!found_action_saved[s]) continue;
            if (is_crash_signal(s))
                set_handler(s, give_back_after_crash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
            else
                set_handler(s, record_signal, SA_RESTART);
        }
    }
    if (!screen_taken_.load()) {
        take_terminal();
        query_size();
    }
    return true;
}

void TerminalHost::set_program_name(const char* name) {
    render_options_.program_name = name;
    renderer_ = std::make_unique<Renderer>(render_options_);
}

void TerminalHost::set_title(const std::string& title) {
    if (!screen_taken_.load() || ansi_bbs_) return;
    std::string bytes;
    if (!title_pushed_) bytes = "\x1b[22;2t";  // XTWINOPS 22: push the window title
    title_pushed_ = true;
    bytes += "\x1b]2;";  // OSC 2: the window title, its controls left out
    for (const char c : title)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) bytes += c;
    bytes += "\x1b\\";
    write_all(bytes.data(), bytes.size());
}

void TerminalHost::give_back() {
    sigset_t previous;
    block_terminal_stops(previous);
    if (screen_taken_.load()) {
        const FixedBytes* reverse = give_back_bytes_.load();
        write_all(reverse->bytes, reverse->length);
        constexpr std::string_view pop_title = "\x1b[23;2t";  // XTWINOPS 23: the title pushed, back
        if (title_pushed_) write_all(pop_title.data(), pop_title.size());
        title_pushed_ = false;
    }
    screen_taken_.store(false);
    if (mode_taken_.load()) ::tcsetattr(in_fd_, TCSAFLUSH, &found_mode_);
    mode_taken_.store(false);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalHost::query_capabilities() {
    // The Linux console's answers are known: it has no OSC 4 (its palette has its own sequence).
    if (linux_console_ || !screen_taken_.load() || capabilities_asked_) return;
    capabilities_asked_ = true;
    const std::string_view request =
        ansi_bbs_ ? CapabilityQuery::door_request : CapabilityQuery::request_for(identity_);
    write_all(request.data(), request.size());
    CapabilityQuery query(clock_());
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    KeyDecoder& decoder = pump_.decoder();
    decoder.listen_for_replies(&query);
    std::uint8_t buffer[512];
    while (!query.done(clock_()) && !output_lost_) {
        const std::uint64_t now = clock_();
        pollfd keyboard{transport_->input_fd(), POLLIN, 0};
        const int wait_ms = static_cast<int>((query.deadline_us() - now + 999) / 1000);
        const int ready = ::poll(&keyboard, 1, wait_ms);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        // Replies and what is typed meanwhile alike go to the decoder, which hands the replies on.
        const std::size_t room = std::min(sizeof buffer, decoder.space_bytes());
        if (room == 0) break;
        const ssize_t n = transport_->read(buffer, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // hung up: the pump finds out on its own read
        decoder.feed(buffer, static_cast<std::size_t>(n), clock_());
    }
    decoder.stop_listening(clock_() + CapabilityQuery::late_reply_limit_us);

    take_transport_events();
    const TerminalCapabilities& found = query.found();
    RenderOptions options = render_options_;
    if (ansi_bbs_) {
        // CTerm's palette takes OSC 4 and gives itself back on OSC 104; the glyphs go out as
        // UTF-8 where the client's terminal type says it takes them.
        options.terminal_palette = found.cterm;
        if (terminal_type_says_utf8(transport_->terminal_type())) {
            options.glyphs = GlyphEncoding::utf8;
            decoder.take_ansi_bbs_keys(false);
        }
        terminal_type_arrived_.store(false);  // settled here
        render_options_ = options;
        renderer_ = std::make_unique<Renderer>(options);
        repaint_needed_ = true;
        give_back_bytes_.store(
            &give_back_bytes[kind_index(Kind{false, false, options.terminal_palette, false, false, true})]);
        return;
    }
    options.synchronized_updates = use_synchronized_updates(found);
    // The palette stands for the exact VGA colours: not where the user asked for fewer.
    options.terminal_palette = use_terminal_palette(found, identity_) &&
                               colours_override_.value_or(ColourMode::truecolor) == ColourMode::truecolor;
    options.cursor_colour = use_cursor_colour(found, identity_);
    render_options_ = options;
    renderer_ = std::make_unique<Renderer>(options);
    repaint_needed_ = true;
    give_back_bytes_.store(&give_back_bytes[kind_index(
        Kind{false, false, options.terminal_palette, options.cursor_colour, options.synchronized_updates})]);
}

void TerminalHost::end_by_signal(int signal_number) {
    tick_.stop();
    give_back();
    if (end_hook_ != nullptr) end_hook_(128 + signal_number);
    // Dying of the same signal tells the parent what happened (the shell shows 128 + signal).
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
}

void TerminalHost::suspend() {
    give_back();
    // A program started by a script stops after the shell has already seen the script stop, so
    // a quick fg may come before this point; stopping now would wait for a second fg that the
    // shell never sends.
    if (continued_count_.load() == continued_at_stop_request_.load()) {
        set_handler(SIGTSTP, SIG_DFL, 0);
        ::raise(SIGTSTP);  // stops here until fg or bg (SIGCONT)
        set_handler(SIGTSTP, record_signal, SA_RESTART);
    }
    // The user may have changed the terminal's mode while the program was stopped: that is the
    // mode to give back from now on. After bg, it waits for fg.
    pending_signals_.fetch_and(~signal_bit(SIGCONT));
    take_again_if_foreground();
}

// Acts on what the signal handlers recorded. Main flow only.
void TerminalHost::take_events() {
    char drain[64];
    while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {}
    const SignalMask events = pending_signals_.exchange(0);
    for (int s = 1; s < NSIG; ++s)
        if (is_ending_signal(s) && (events & signal_bit(s)) != 0) end_by_signal(s);
    if ((events & signal_bit(SIGTSTP)) != 0) {
        suspend();
    } else if ((events & signal_bit(SIGCONT)) != 0) {
        take_again_if_foreground();  // stopped by something else than Ctrl-Z: kill -STOP, a debugger
    }
    if ((events & signal_bit(SIGWINCH)) != 0) query_size();
    if ((events & (signal_bit(SIGTSTP) | signal_bit(SIGWINCH) | signal_bit(SIGCONT))) != 0) repaint_needed_ = true;
}

// Waits in poll() for the keyboard or the self-pipe, at most until `deadline_us` (0: no limit).
// Returns true when the keyboard has bytes.
bool TerminalHost::wait_for_input(std::uint64_t deadline_us) {
    pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {transport_->input_fd(), POLLIN, 0}};
    // The keyboard is watched whenever the program owns the terminal, however full the read-ahead.
    const bool background = background_.load();
    const nfds_t count = !background && !pump_.hung_up() ? 2 : 1;
    // In the background, whether the terminal is the program's again is looked at now and then:
    // the shell that hands it over sends SIGCONT, but not every program that can does.
    if (background && (deadline_us == 0 || deadline_us > clock_() + background_check_us))
        deadline_us = clock_() + background_check_us;
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline_us != 0) {
        const std::uint64_t now = clock_();
        const std::uint64_t left_us = deadline_us > now ? deadline_us - now : 0;
        timeout.tv_sec = static_cast<time_t>(left_us / 1'000'000U);
        timeout.tv_nsec = static_cast<long>(left_us % 1'000'000U) * 1000L;
        limit = &timeout;
    }
    const int ready = ::ppoll(fds, count, limit, nullptr);
    return ready > 0 && count == 2 && fds[1].revents != 0;
}

const char* TerminalHost::controlling_terminal_refusal(int in_fd, int out_fd) {
    const pid_t session = ::getsid(0);
    if (::tcgetsid(in_fd) == session && ::tcgetsid(out_fd) == session) return nullptr;
    const int controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controlling < 0)
        return "has no controlling terminal (started by setsid?), so neither Ctrl-C nor a hang-up could reach it";
    ::close(controlling);
    return "its terminal is not its controlling terminal, so neither Ctrl-C nor a hang-up could reach it";
}

TerminalHost::Started TerminalHost::start(std::optional<ColourMode> colours) {
    if (::isatty(STDOUT_FILENO) == 0) return {nullptr, "needs a terminal; standard output is not one"};
    const int tty_in = ::isatty(STDIN_FILENO) != 0 ? STDIN_FILENO : ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty_in < 0) return {nullptr, "needs a terminal to read keys from; /dev/tty cannot be opened"};
    termios mode{};
    if (::tcgetattr(tty_in, &mode) != 0)
        return {nullptr, std::string("cannot read the terminal's settings: ") + std::strerror(errno)};
    if (const char* refusal = controlling_terminal_refusal(tty_in, STDOUT_FILENO); refusal != nullptr)
        return {nullptr, refusal};
    // Waits end when asked, not up to 50 us later: the animations are paced by them.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    static TerminalHost host(tty_in, STDOUT_FILENO, TerminalEnvironment::of_process(), monotonic_clock_us, colours);
    if (host.wake_pipe_[0] < 0) return {nullptr, std::string("pipe: ") + std::strerror(host.wake_pipe_error_)};
    host.take();
    host.query_capabilities();
    posix_ignore_write_signals();  // a save past the file size limit takes the file error path
    std::atexit(give_back_at_exit);  // should anything call exit() past end_process
    return {&host, {}};
}

TerminalHost::Started TerminalHost::start_ansi_bbs(std::unique_ptr<Transport> transport, GlyphEncoding glyphs) {
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    static TerminalHost host(std::move(transport), TerminalEnvironment{}, monotonic_clock_us, Sequences::ansi_bbs,
                             glyphs);
    if (host.wake_pipe_[0] < 0) return {nullptr, std::string("pipe: ") + std::strerror(host.wake_pipe_error_)};
    host.take();
    host.query_capabilities();
    posix_ignore_write_signals();  // a lost connection is a failed write, not SIGPIPE
    std::atexit(give_back_at_exit);
    return {&host, {}};
}

// --- the session's time limit ------------------------------------------------------------------

namespace {
constexpr char time_warning[] = " One minute left: the board ends this session then. ";
constexpr std::uint8_t time_warning_attribute = 0x4F;  // bright white on red
}  // namespace

void TerminalHost::set_time_limit(std::uint64_t end_us) {
    time_limit_us_ = end_us == 0 ? 1 : end_us;
    if (!warned_cells_) warned_cells_ = std::make_unique<Cell[]>(screen_cells);
}

std::uint64_t TerminalHost::time_limit_deadline_us() const {
    if (time_limit_us_ == 0) return 0;
    const std::uint64_t warning_at = time_limit_us_ > time_warning_us ? time_limit_us_ - time_warning_us : 0;
    return time_warning_shown_ ? time_limit_us_ : warning_at;
}

// At the limit the program ends as by Ctrl-C; from a minute before, frames carry the warning.
const Frame& TerminalHost::with_time_limit(const Frame& frame) {
    if (time_limit_us_ == 0) return frame;
    if (!time_warning_shown_ && clock_() >= time_limit_deadline_us()) time_warning_shown_ = true;
    if (!time_warning_shown_) return frame;
    std::memcpy(warned_cells_.get(), frame.cells, sizeof(Cell) * screen_cells);
    constexpr int length = static_cast<int>(sizeof time_warning - 1);
    const int first = (screen_columns - length) / 2;
    Cell* row = warned_cells_.get() + (screen_rows - 1) * screen_columns;
    for (int i = 0; i < length; ++i)
        row[first + i] = Cell{static_cast<std::uint8_t>(time_warning[i]), time_warning_attribute};
    warned_frame_ = frame;
    warned_frame_.cells = warned_cells_.get();
    return warned_frame_;
}

namespace {
// The earlier of two deadlines, 0 standing for none.
std::uint64_t earliest(std::uint64_t a, std::uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}
}  // namespace

// --- the Host interface ------------------------------------------------------------------------

bool TerminalHost::poll_events() {
    if (pending_signals_.load() != 0) take_events();
    if (ansi_bbs_ && terminal_type_arrived_.exchange(false)) settle_glyphs();
    bool idle = false;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        idle = limits_.passed(clock_());
    }
    if (idle) end_by_signal(SIGHUP);  // as the terminal's hang-up ends the program
    const std::uint64_t now = clock_();
    if (time_limit_us_ != 0 && now >= time_limit_us_) end_by_signal(SIGINT);  // as Ctrl-C does
    if (background_.load()) take_again_if_foreground();
    if (background_.load()) return false;  // drawn whole once the terminal is the program's again
    const std::uint64_t limit = time_limit_deadline_us();
    return repaint_needed_ || (limit != 0 && now >= limit);
}

void TerminalHost::present(const Frame& shown) {
    const Frame& frame = with_time_limit(shown);
    if (background_.load()) return;  // the terminal is someone else's: nothing is drawn
    if (repaint_needed_) renderer_->invalidate();
    repaint_needed_ = false;
    const std::string_view bytes = renderer_->render(frame, terminal_columns_, terminal_rows_);
    if (!bytes.empty()) write_all(bytes.data(), bytes.size());
}

bool TerminalHost::key_available() {
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    pump_keyboard_locked();
    return pump_.decoder().key_available();
}

std::uint8_t TerminalHost::read_key(const Frame& frame) {
    poll_events();
    present(frame);
    for (;;) {
        std::uint64_t deadline = 0;
        {
            const std::lock_guard<std::mutex> lock(pump_mutex_);
            pump_keyboard_locked();
            if (pump_.decoder().key_available()) return pump_.decoder().pop_key();
            // A lone Escape turns into a key at the decoder's deadline.
            deadline = limits_.bound(pump_.decoder().deadline_us());
        }
        deadline = earliest(deadline, time_limit_deadline_us());
        wait_for_input(deadline);
        poll_events();  // what woke the wait, and the limits
        present(frame);  // a palette changed by the tick, a repaint after a resize or a resume
    }
}

std::uint64_t TerminalHost::now_us() { return clock_(); }

void TerminalHost::sleep_until_us(std::uint64_t deadline_us, const Frame& frame) {
    for (;;) {
        if (poll_events()) present(frame);
        std::uint64_t wake_us = deadline_us;
        {
            const std::lock_guard<std::mutex> lock(pump_mutex_);
            wake_us = limits_.bound(deadline_us);
        }
        if (clock_() >= deadline_us) return;
        if (wait_for_input(earliest(wake_us, time_limit_deadline_us()))) {
            const std::lock_guard<std::mutex> lock(pump_mutex_);
            pump_keyboard_locked();
        }
    }
}

void TerminalHost::start_tick(TickHook hook) { tick_.start(hook); }

void TerminalHost::stop_tick() { tick_.stop(); }

void TerminalHost::end_process(int status, const Frame& frame) {
    tick_.stop();
    give_back();
    if (!background_.load()) {
        const std::string_view farewell = renderer_->farewell(frame);
        write_all(farewell.data(), farewell.size());
    }
    if (end_hook_ != nullptr) end_hook_(status);
    std::exit(status);
}

void TerminalHost::set_idle_limit_us(std::uint64_t limit_us) {
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    limits_.set_idle_limit_us(limit_us, clock_());
}

std::uint64_t TerminalHost::dropped_input_bytes() {
    const std::lock_guard<std::mutex> lock(pump_mutex_);
    return pump_.dropped_bytes();
}

}  // namespace telvo
