// The terminal host over POSIX termios and poll(): its making, the Host interface, the waits and
// the keyboard. Taking and giving back, the signals, the query, the limits and the output have
// files of their own (terminal_host.hpp names them).
#include "host/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/ansi/colour.hpp"
#include "host/ansi/renderer.hpp"
#include "host/terminal/capabilities.hpp"
#include "host/terminal/terminal_signals.hpp"

namespace telvo {

namespace {

constexpr std::uint64_t background_check_us = 250'000;

void close_if_open(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace

TerminalHost::TerminalHost(int in_fd, int out_fd, const TerminalEnvironment& environment, MonotonicClock clock,
                           std::optional<ColourMode> colours, const char* program_name)
    : TerminalHost(std::make_unique<TtyTransport>(in_fd, out_fd), environment, clock, colours, nullptr, program_name) {}

TerminalHost::TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment,
                           MonotonicClock clock, SessionPolicy& policy)
    : TerminalHost(std::move(transport), environment, clock, std::nullopt, &policy, nullptr) {}

TerminalHost::TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment,
                           MonotonicClock clock, std::optional<ColourMode> colours, SessionPolicy* policy,
                           const char* program_name)
    : transport_(std::move(transport)),
      in_fd_(transport_->terminal_fd()),
      out_fd_(transport_->output_fd()),
      clock_(clock),
      identity_(environment.identity()),
      colours_override_(colours),
      policy_(policy),
      pump_(*transport_, escape_timeout_us_from_env(environment.escdelay), clock) {
    RenderOptions options;
    if (policy_ != nullptr) {
        options = policy_->first_options();
    } else {
        options.colour_mode = colours.value_or(colour_mode_from_env(identity_));
        linux_console_ = environment.term != nullptr && std::strcmp(environment.term, "linux") == 0;
        // The Linux console's palette is set, and reset at the end.
        options.console_palette = linux_console_ && options.colour_mode == ColourMode::ansi16;
        options.cursor_shape = cursor_shape_for(identity_);
        if (environment.ssh_connection != nullptr) options.window_name = "your SSH client's window";
    }
    if (program_name != nullptr) options.program_name = program_name;
    {
        const std::lock_guard<std::mutex> lock(pump_mutex_);
        use_options_locked(options);
    }
    // Room for the steps' bytes, should the terminal not take them at once.
    pending_.reserve(2 * sizeof(StepBytes{}.bytes));
    if (::pipe2(wake_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
        wake_pipe_error_ = errno;
        wake_pipe_[0] = wake_pipe_[1] = -1;
    }
}

TerminalHost::~TerminalHost() {
    tick_.stop();
    give_back();
    give_signals_back();
    close_if_open(wake_pipe_[0]);
    close_if_open(wake_pipe_[1]);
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

TerminalStart TerminalHost::start(std::optional<ColourMode> colours, const char* program_name) {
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
    static TerminalHost host(tty_in, STDOUT_FILENO, TerminalEnvironment::of_process(), monotonic_clock_us, colours,
                             program_name);
    if (host.wake_pipe_[0] < 0) return {nullptr, std::string("pipe: ") + std::strerror(host.wake_pipe_error_)};
    host.take();
    host.query_capabilities();
    posix_ignore_write_signals();  // a save past the file size limit takes the file error path
    std::atexit(give_back_at_exit);  // should anything call exit() past end_process
    return {&host, {}};
}

TerminalStart TerminalHost::start_session(std::unique_ptr<Transport> transport, SessionPolicy& policy) {
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    static TerminalHost host(std::move(transport), TerminalEnvironment{}, monotonic_clock_us, policy);
    if (host.wake_pipe_[0] < 0) return {nullptr, std::string("pipe: ") + std::strerror(host.wake_pipe_error_)};
    host.take();
    host.query_capabilities();
    posix_ignore_write_signals();  // a lost connection is a failed write, not SIGPIPE
    std::atexit(give_back_at_exit);
    return {&host, {}};
}

// A failed save, in one line on standard error, where that is not the terminal drawn on (a log,
// the capture of a board or a service): the screen keeps the program's message alone.
void TerminalHost::report_failed_save() const {
    struct stat error_file {};
    struct stat terminal {};
    if (::fstat(STDERR_FILENO, &error_file) != 0) return;
    if (::fstat(out_fd_, &terminal) == 0 && error_file.st_dev == terminal.st_dev && error_file.st_ino == terminal.st_ino)
        return;
    if (::isatty(STDERR_FILENO) != 0 && in_fd_ >= 0 && ::fstat(in_fd_, &terminal) == 0 &&
        error_file.st_rdev == terminal.st_rdev)
        return;
    std::fprintf(stderr, "telvo-appgen: cannot write %s: %s\n", failed_save_path().c_str(),
                 std::strerror(failed_save_error()));
}

// --- keys, size ------------------------------------------------------------------------

void TerminalHost::query_size() {
    int columns = 0;
    int rows = 0;
    if (transport_->size(columns, rows)) {
        terminal_columns_ = columns;
        terminal_rows_ = rows;
    }
    too_small_.store(!Renderer::fits(terminal_columns_, terminal_rows_));
}

// What the transport saw beside the keys, as the signals a terminal driver would have sent.
void TerminalHost::record_transport_events() {
    const unsigned events = transport_->take_control_events();
    if (events == 0) return;
    if ((events & Transport::interrupted) != 0) pending_signals_.fetch_or(signal_bit(SIGINT));
    if ((events & Transport::resized) != 0) pending_signals_.fetch_or(signal_bit(SIGWINCH));
    if ((events & Transport::typed) != 0) terminal_type_arrived_.store(true);
    wake_main_flow();
}

// The caller holds pump_mutex_, so no other thread reads between the poll and the read.
void TerminalHost::pump_keyboard_locked() {
    if (background_.load()) return;  // a read in the background would stop the program (SIGTTIN)
    const InputPump::Result result = pump_.pump();
    if (result == InputPump::Result::read_some) limits_.key_arrived(clock_());
    // Typed behind the notice of a small terminal: dropped, so that nothing typed blind is acted on.
    if (too_small()) {
        KeyDecoder& decoder = pump_.decoder();
        while (decoder.key_available()) decoder.pop_key();
    }
    record_transport_events();
    if (result == InputPump::Result::hung_up) {
        // The terminal hung up: the program ends as it would on SIGHUP.
        pending_signals_.fetch_or(signal_bit(SIGHUP));
        wake_main_flow();
    } else if (result == InputPump::Result::read_some && std::this_thread::get_id() != main_thread_) {
        // The main flow may be waiting on the keyboard for bytes this thread has just taken.
        wake_main_flow();
    }
}

// --- the waits ---------------------------------------------------------------------------------

bool TerminalHost::poll_events() {
    if (pending_signals_.load() != 0) act_on_signals();
    if (terminal_type_arrived_.exchange(false)) settle_glyphs();
    const bool time_event_due = end_if_a_limit_passed();
    if (background_.load()) take_again_if_foreground();
    if (background_.load()) return false;  // drawn whole once the terminal is the program's again
    if (output_pending()) send_pending();
    // A frame held back while output was pending is drawn once it has drained.
    return repaint_needed_ || time_event_due || (frame_held_ && !output_pending());
}

void TerminalHost::set_program_name(const char* name) {
    render_options_.program_name = name;
    renderer_ = std::make_unique<Renderer>(render_options_);
}

void TerminalHost::set_title(const std::string& title) {
    if (!screen_taken_.load() || render_options_.sequences == Sequences::ansi_bbs) return;
    std::string bytes;
    if (!title_pushed_) bytes = "\x1b[22;2t";  // XTWINOPS 22: push the window title
    title_pushed_ = true;
    bytes += "\x1b]2;";  // OSC 2: the window title, its controls left out
    for (const char c : title)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) bytes += c;
    bytes += "\x1b\\";
    write_all(bytes.data(), bytes.size());
}

// Waits in poll() for the keyboard or the self-pipe, at most until `deadline_us` (0: no limit).
// Returns true when the keyboard has bytes.
bool TerminalHost::wait_for_input(std::uint64_t deadline_us) {
    pollfd fds[3] = {{wake_pipe_[0], POLLIN, 0}, {transport_->input_fd(), POLLIN, 0}, {out_fd_, POLLOUT, 0}};
    // The keyboard is watched whenever the program owns the terminal, however full the read-ahead
    // (in a run of short waits, once a tick: see below);
    // the terminal's room for more while output is pending.
    const bool background = background_.load();
    nfds_t count = !background && !pump_.hung_up() ? 2 : 1;
    const bool watch_output = count == 2 && output_pending() && !output_lost_;
    if (watch_output) count = 3;
    // In the background, whether the terminal is the program's again is looked at now and then:
    // the shell that hands it over sends SIGCONT, but not every program that can does.
    if (background && (deadline_us == 0 || deadline_us > clock_() + background_check_us))
        deadline_us = clock_() + background_check_us;
    std::int64_t wait_ns = -1;
    if (deadline_us != 0) {
        const std::uint64_t now = clock_();
        wait_ns = static_cast<std::int64_t>(deadline_us > now ? deadline_us - now : 0) * 1000;
    }
    // The tick runs here while the main flow waits: no wake-up of its own for a tick that falls
    // in a frame's wait.
    wait_ns = tick_.wait_ns_for_ticks(wait_ns);
    timespec timeout{};
    timespec* limit = nullptr;
    if (wait_ns >= 0) {
        timeout.tv_sec = static_cast<time_t>(wait_ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait_ns % 1'000'000'000);
        limit = &timeout;
    }
    // A wait of a frame or less, one of a run of them (the pulse, an animation's passes), waits on
    // the clock alone while the keyboard and the self-pipe were watched less than a tick's period
    // ago: polling the terminal in every frame's wait cost the pulse some 6 % more CPU a frame,
    // and what arrives meanwhile is taken at most a tick and a frame late, as the PC's tick takes
    // it. A signal still cuts the wait short (poll is never restarted after a handler).
    const std::uint64_t now_us = clock_();
    if (count == 2 && !watch_output && wait_ns >= 0 &&
        wait_ns <= static_cast<std::int64_t>(TickThread::main_flow_leeway_ns) &&
        now_us < watched_us_ + tick_offset_ns(1) / 1000) {
        count = 0;
    } else if (count >= 2) {
        watched_us_ = now_us;
    }
    const int ready = ::ppoll(count == 0 ? nullptr : fds, count, limit, nullptr);
    tick_.run_due_ticks();
    if (ready > 0 && watch_output && fds[2].revents != 0) send_pending();
    return ready > 0 && count >= 2 && fds[1].revents != 0;
}

// --- the Host interface ------------------------------------------------------------------------

void TerminalHost::present(const Frame& shown) {
    const Frame& frame = with_idle_warning(policy_ != nullptr ? policy_->shown(shown, clock_()) : shown);
    if (background_.load()) return;  // the terminal is someone else's: nothing is drawn
    // While the terminal has not taken the last render, nothing new is rendered: the renderer's
    // picture of it is what it shows once that is in, and the next render is a diff against it.
    if (output_pending()) send_pending();
    frame_held_ = output_pending();
    if (frame_held_) return;
    if (repaint_needed_) renderer_->invalidate();
    repaint_needed_ = false;
    const std::string_view bytes = renderer_->render(frame, terminal_columns_, terminal_rows_);
    if (!bytes.empty()) write_frame(bytes);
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
        std::uint64_t lone_escape_us = 0;
        {
            const std::lock_guard<std::mutex> lock(pump_mutex_);
            pump_keyboard_locked();
            if (pump_.decoder().key_available()) return pump_.decoder().pop_key();
            // A lone Escape turns into a key at the decoder's deadline.
            lone_escape_us = pump_.decoder().deadline_us();
        }
        wait_for_input(next_limit_us(lone_escape_us));
        poll_events();  // what woke the wait, and the limits
        present(frame);  // a palette changed by the tick, a repaint after a resize or a resume
    }
}

std::uint64_t TerminalHost::now_us() { return clock_(); }

void TerminalHost::sleep_until_us(std::uint64_t deadline_us, const Frame& frame) {
    for (;;) {
        if (poll_events()) present(frame);
        if (clock_() >= deadline_us) return;
        if (wait_for_input(next_limit_us(deadline_us))) {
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
        keep_pending_frame();  // the farewell is made in the renderer's buffer
        const std::string_view farewell = renderer_->farewell(frame);
        write_all(farewell.data(), farewell.size());
        drain_output();
    }
    if (status != 0 && failed_save_error() != 0) report_failed_save();
    if (end_hook_ != nullptr) end_hook_(status);
    std::exit(status);
}

}  // namespace telvo
