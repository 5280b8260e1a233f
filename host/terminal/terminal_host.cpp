// The terminal host over POSIX termios and poll(). All of its state is static: there is one
// terminal and one process, and the signal handlers must reach what they touch without a lock.
#include "host/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "host/posix/posix_files.hpp"
#include "host/terminal/colour.hpp"
#include "host/terminal/key_decoder.hpp"
#include "host/terminal/renderer.hpp"

namespace telvo {

namespace {

// --- the terminal and the steps that take it -----------------------------------------------

int tty_in = -1;                      // where keys come from: stdin, or /dev/tty when it is not one
constexpr int tty_out = STDOUT_FILENO;
termios found_mode;                   // the mode the terminal had when it was taken
volatile std::sig_atomic_t mode_taken = 0;
bool linux_console = false;           // TERM=linux: no alternate screen, no cursor shapes
bool console_palette = false;         // the Linux console's palette is set, and reset at the end

// After raw mode, each step is a sequence that takes part of the terminal and the one that gives
// it back. The steps with nothing to send at the start stand for state the frames change.
enum class Where { everywhere, on_linux_console, off_linux_console, with_console_palette };
struct Step {
    const char* take;
    const char* give_back;
    Where where;
};
constexpr Step steps[] = {
    // The alternate screen: the user's own screen comes back as it was.
    {"\x1b[?1049h", "\x1b[?1049l", Where::everywhere},
    // The Linux console has no alternate screen: the program's is cleared away instead.
    {"", "\x1b[H\x1b[2J", Where::on_linux_console},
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
    // A synchronized update cut short by a crash.
    {"", "\x1b[?2026l", Where::everywhere},
};

bool applies(const Step& step) {
    switch (step.where) {
    case Where::everywhere: return true;
    case Where::on_linux_console: return linux_console;
    case Where::off_linux_console: return !linux_console;
    case Where::with_console_palette: return console_palette;
    }
    return true;
}
constexpr std::size_t step_count = sizeof steps / sizeof steps[0];
volatile std::sig_atomic_t screen_taken = 0;  // the steps are in effect

// Everything that gives the steps back, in reverse, as one fixed string: what the crash handler
// sends, since it can do no more than write() and tcsetattr().
char give_back_bytes[128];
std::size_t give_back_length = 0;

// --- signals ---------------------------------------------------------------------------------

int wake_pipe[2] = {-1, -1};            // the self-pipe: a byte for every recorded event
std::atomic<unsigned> pending_signals{0};  // a bit per signal number
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handlers need a lock-free mask");

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int event_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};

unsigned signal_bit(int signal_number) { return 1U << static_cast<unsigned>(signal_number); }

void wake_main_flow() {
    const char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed then.
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
}

// Counts the times the program was continued, and notes the count when a stop was asked for:
// when the two differ, the user has already brought the program back (fg) before it stopped.
std::atomic<unsigned> continued_count{0};
std::atomic<unsigned> continued_at_stop_request{0};

void record_signal(int signal_number) {
    const int saved_errno = errno;
    if (signal_number == SIGCONT) continued_count.fetch_add(1);
    if (signal_number == SIGTSTP) continued_at_stop_request.store(continued_count.load());
    pending_signals.fetch_or(signal_bit(signal_number));
    wake_main_flow();
    errno = saved_errno;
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

void give_back_after_crash(int signal_number) {
    // First, before a write to the terminal that could block: no half-written application left.
    posix_remove_file_in_progress();
    sigset_t previous;
    block_terminal_stops(previous);
    if (screen_taken) {
        [[maybe_unused]] const ssize_t n = ::write(tty_out, give_back_bytes, give_back_length);
    }
    if (mode_taken) ::tcsetattr(tty_in, TCSAFLUSH, &found_mode);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

// --- screen, keys, size ----------------------------------------------------------------------

Renderer* renderer = nullptr;
int terminal_columns = screen_columns;
int terminal_rows = screen_rows;
bool repaint_needed = false;
bool output_lost = false;
std::thread::id main_thread;

std::mutex decoder_mutex;  // the tick thread polls the keyboard too
KeyDecoder* decoder = nullptr;
std::atomic<bool> input_lost{false};

void write_all(const char* bytes, std::size_t count) {
    while (count > 0 && !output_lost) {
        const ssize_t n = ::write(tty_out, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd writable{tty_out, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        } else {
            output_lost = true;  // the terminal has gone; nothing more can be shown
        }
    }
}

void query_size() {
    winsize size{};
    if (::ioctl(tty_out, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal_columns = size.ws_col;
        terminal_rows = size.ws_row;
    }
}

std::uint64_t monotonic_us() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(t.tv_nsec) / 1000U;
}

// Bytes read from the keyboard ahead of the decoder. The terminal's own input queue is small, and
// while it is full the keys typed after a long paste (Ctrl-C among them: the terminal turns it
// into SIGINT only once it has taken it in) cannot reach the program at all. Reading ahead keeps
// that queue drained for any paste up to this size.
constexpr std::size_t read_ahead_capacity = 256 * 1024;
std::uint8_t read_ahead[read_ahead_capacity];
std::size_t read_ahead_head = 0;   // the oldest byte
std::size_t read_ahead_count = 0;

void feed_decoder_locked(std::uint64_t now) {
    while (read_ahead_count > 0) {
        const std::size_t span = read_ahead_capacity - read_ahead_head;
        const std::size_t taken =
            decoder->feed(read_ahead + read_ahead_head, read_ahead_count < span ? read_ahead_count : span, now);
        if (taken == 0) return;
        read_ahead_head = (read_ahead_head + taken) % read_ahead_capacity;
        read_ahead_count -= taken;
    }
}

// Moves the bytes waiting on the keyboard into the decoder, without waiting. The caller holds
// decoder_mutex, so no other thread reads between the poll and the read.
void pump_keyboard_locked() {
    bool read_some = false;
    feed_decoder_locked(monotonic_us());
    while (!input_lost.load() && read_ahead_count < read_ahead_capacity) {
        pollfd readable{tty_in, POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0 || (readable.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
        const std::size_t tail = (read_ahead_head + read_ahead_count) % read_ahead_capacity;
        const std::size_t free_span = tail >= read_ahead_head && read_ahead_count < read_ahead_capacity
                                          ? read_ahead_capacity - tail
                                          : read_ahead_head - tail;
        const ssize_t n = ::read(tty_in, read_ahead + tail, free_span);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // The terminal hung up: the program ends as it would on SIGHUP.
            input_lost.store(true);
            pending_signals.fetch_or(signal_bit(SIGHUP));
            wake_main_flow();
            break;
        }
        read_ahead_count += static_cast<std::size_t>(n);
        read_some = true;
        feed_decoder_locked(monotonic_us());
    }
    decoder->advance(monotonic_us());
    // The main flow may be waiting on the keyboard for bytes this thread has just taken.
    if (read_some && std::this_thread::get_id() != main_thread) wake_main_flow();
}

// --- the tick ----------------------------------------------------------------------------------

std::thread tick_thread;
std::mutex tick_mutex;
std::condition_variable tick_wake;
bool tick_stopping = false;

// Tick k falls at its exact time however long the tick runs.
std::chrono::nanoseconds tick_offset(std::uint64_t k) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(tick_offset_ns(k)));
}

void run_tick(TickHook hook) {
    // Signals belong to the main flow, which acts on them in its waits.
    sigset_t all;
    sigfillset(&all);
    for (int s : crash_signals) sigdelset(&all, s);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    auto start = std::chrono::steady_clock::now();
    std::uint64_t k = 0;
    std::unique_lock<std::mutex> lock(tick_mutex);
    for (;;) {
        ++k;
        // After a stop (Ctrl-Z) the ticks start afresh rather than catch up in a burst.
        const auto now = std::chrono::steady_clock::now();
        if (now > start + tick_offset(k + 1)) {
            start = now;
            k = 1;
        }
        if (tick_wake.wait_until(lock, start + tick_offset(k), [] { return tick_stopping; })) break;
        lock.unlock();
        hook();
        lock.lock();
    }
}

void stop_tick_thread() {
    {
        const std::lock_guard<std::mutex> lock(tick_mutex);
        tick_stopping = true;
    }
    tick_wake.notify_all();
    if (tick_thread.joinable()) tick_thread.join();
}

// --- taking and giving back --------------------------------------------------------------------

void build_give_back_bytes() {
    give_back_length = 0;
    for (std::size_t i = step_count; i > 0; --i) {
        const Step& step = steps[i - 1];
        if (!applies(step)) continue;
        const std::size_t n = std::strlen(step.give_back);
        std::memcpy(give_back_bytes + give_back_length, step.give_back, n);
        give_back_length += n;
    }
}

void take_terminal() {
    if (::tcgetattr(tty_in, &found_mode) == 0) {
        termios raw = found_mode;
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
        if (::tcsetattr(tty_in, TCSAFLUSH, &raw) == 0) mode_taken = 1;
    }
    char take[64];
    std::size_t length = 0;
    for (const Step& step : steps) {
        if (!applies(step)) continue;
        const std::size_t n = std::strlen(step.take);
        std::memcpy(take + length, step.take, n);
        length += n;
    }
    write_all(take, length);
    screen_taken = 1;
    repaint_needed = true;
}

void give_back_terminal() {
    sigset_t previous;
    block_terminal_stops(previous);
    if (screen_taken) write_all(give_back_bytes, give_back_length);
    screen_taken = 0;
    if (mode_taken) ::tcsetattr(tty_in, TCSAFLUSH, &found_mode);
    mode_taken = 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void give_back_at_exit() { give_back_terminal(); }

[[noreturn]] void end_by_signal(int signal_number) {
    stop_tick_thread();
    give_back_terminal();
    // Dying of the same signal tells the parent what happened (the shell shows 128 + signal).
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);
}

void suspend() {
    give_back_terminal();
    // A program started by a script stops after the shell has already seen the script stop, so
    // a quick fg may come before this point; stopping now would wait for a second fg that the
    // shell never sends.
    if (continued_count.load() == continued_at_stop_request.load()) {
        set_handler(SIGTSTP, SIG_DFL, 0);
        ::raise(SIGTSTP);  // stops here until fg (SIGCONT)
        set_handler(SIGTSTP, record_signal, SA_RESTART);
    }
    // The user may have changed the terminal's mode while the program was stopped: that is the
    // mode to give back from now on.
    take_terminal();
    pending_signals.fetch_and(~signal_bit(SIGCONT));
    query_size();
}

// Acts on what the signal handlers recorded. Main flow only.
void take_events() {
    char drain[64];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
    const unsigned events = pending_signals.exchange(0);
    for (int s : ending_signals)
        if ((events & signal_bit(s)) != 0) end_by_signal(s);
    if ((events & signal_bit(SIGTSTP)) != 0) suspend();
    if ((events & signal_bit(SIGWINCH)) != 0) query_size();
    if ((events & (signal_bit(SIGTSTP) | signal_bit(SIGWINCH) | signal_bit(SIGCONT))) != 0) repaint_needed = true;
}

// Waits in poll() for the keyboard or the self-pipe, at most until `deadline_us` (0: no limit).
// Returns true when the keyboard has bytes.
bool wait_for_input(std::uint64_t deadline_us) {
    bool room;
    {
        const std::lock_guard<std::mutex> lock(decoder_mutex);
        room = read_ahead_count < read_ahead_capacity;
    }
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {tty_in, POLLIN, 0}};
    // With everything full (a very long paste) the keyboard waits until keys are taken.
    const nfds_t count = room && !input_lost.load() ? 2 : 1;
    timespec timeout{};
    timespec* limit = nullptr;
    if (deadline_us != 0) {
        const std::uint64_t now = monotonic_us();
        const std::uint64_t left_us = deadline_us > now ? deadline_us - now : 0;
        timeout.tv_sec = static_cast<time_t>(left_us / 1'000'000U);
        timeout.tv_nsec = static_cast<long>(left_us % 1'000'000U) * 1000L;
        limit = &timeout;
    }
    const int ready = ::ppoll(fds, count, limit, nullptr);
    return ready > 0 && count == 2 && fds[1].revents != 0;
}

}  // namespace

TerminalHost* TerminalHost::start(std::optional<ColourMode> colours) {
    if (::isatty(tty_out) == 0) {
        std::fputs("telvo-appgen: needs a terminal; standard output is not one\n", stderr);
        std::exit(2);
    }
    tty_in = ::isatty(STDIN_FILENO) != 0 ? STDIN_FILENO : ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty_in < 0) {
        std::fputs("telvo-appgen: needs a terminal to read keys from; /dev/tty cannot be opened\n", stderr);
        std::exit(2);
    }
    // Waits end when asked, not up to 50 us later: the animations are paced by them.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    main_thread = std::this_thread::get_id();
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        std::perror("telvo-appgen: pipe");
        std::exit(2);
    }

    const char* term = std::getenv("TERM");
    RenderOptions options;
    options.colour_mode = colours.value_or(colour_mode_from_env(term, std::getenv("COLORTERM")));
    linux_console = term != nullptr && std::strcmp(term, "linux") == 0;
    console_palette = linux_console && options.colour_mode == ColourMode::ansi16;
    options.console_palette = console_palette;
    options.cursor_shape = !linux_console;
    static Renderer the_renderer(options);
    renderer = &the_renderer;
    static KeyDecoder the_decoder(escape_timeout_us_from_env(std::getenv("ESCDELAY")));
    decoder = &the_decoder;
    build_give_back_bytes();

    for (int s : crash_signals) set_handler(s, give_back_after_crash, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    for (int s : ending_signals) set_handler(s, record_signal, SA_RESTART);
    for (int s : event_signals) set_handler(s, record_signal, SA_RESTART);
    posix_ignore_write_signals();  // a save past the file size limit takes the file error path
    std::atexit(give_back_at_exit);  // should anything call exit() past end_process

    take_terminal();
    query_size();
    static TerminalHost host;
    return &host;
}

void TerminalHost::present(const Frame& frame) {
    if (pending_signals.load() != 0) take_events();
    if (repaint_needed) renderer->invalidate();
    repaint_needed = false;
    const std::string_view bytes = renderer->render(frame, terminal_columns, terminal_rows);
    if (!bytes.empty()) write_all(bytes.data(), bytes.size());
}

bool TerminalHost::key_available() {
    const std::lock_guard<std::mutex> lock(decoder_mutex);
    pump_keyboard_locked();
    return decoder->key_available();
}

std::uint8_t TerminalHost::read_key(const Frame& frame) {
    present(frame);
    for (;;) {
        std::uint64_t deadline = 0;
        {
            const std::lock_guard<std::mutex> lock(decoder_mutex);
            pump_keyboard_locked();
            if (decoder->key_available()) return decoder->pop_key();
            deadline = decoder->deadline_us();  // a lone Escape turns into a key at this time
        }
        wait_for_input(deadline);
        present(frame);  // acts on signals; repaints after a resize or a resume
    }
}

std::uint64_t TerminalHost::now_us() { return monotonic_us(); }

void TerminalHost::sleep_until_us(std::uint64_t deadline_us, const Frame& frame) {
    for (;;) {
        if (pending_signals.load() != 0) present(frame);
        if (monotonic_us() >= deadline_us) return;
        if (wait_for_input(deadline_us)) {
            const std::lock_guard<std::mutex> lock(decoder_mutex);
            pump_keyboard_locked();
        }
    }
}

void TerminalHost::start_tick(TickHook hook) {
    if (tick_thread.joinable()) return;
    tick_stopping = false;
    tick_thread = std::thread(run_tick, hook);
}

void TerminalHost::stop_tick() { stop_tick_thread(); }

void TerminalHost::end_process(int status, const Frame& frame) {
    stop_tick_thread();
    give_back_terminal();
    const std::string_view farewell = renderer->farewell(frame);
    write_all(farewell.data(), farewell.size());
    std::exit(status);
}

}  // namespace telvo
