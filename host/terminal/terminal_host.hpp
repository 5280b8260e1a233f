// The terminal host: the program full screen in a terminal.
//
// The terminal is taken as a list of steps (raw mode with the interrupt keys kept, the alternate
// screen, autowrap off, the cursor hidden), each with its inverse, and given back in reverse on
// every way out: the program's end, Ctrl-C, every signal whose default is to end the process,
// Ctrl-Z and a crash. On every continue, whoever stopped the program, it is taken again once the
// program's process group owns the terminal, and nothing is drawn while it does not. Signal handlers only record; the main flow acts on what they recorded in
// its waits, which poll the keyboard and a self-pipe together. A crash sends one fixed restoring
// byte string and the saved terminal mode from the handler, then dies of the same signal.
//
// The host is an object over the transport (transport.hpp: a tty's descriptors, or a board's
// telnet socket), the environment and the clock it is given, so a test can drive it over a
// pseudo-terminal or a socket pair in its own process. What only a tty has (its mode, its
// foreground process group) is asked of the transport's terminal, and skipped where it has none. Signals are the process's,
// though: the one host that has taken its terminal is the one the handlers reach.
//
// The host is made of one file per concern: terminal_host.cpp (the Host interface, the waits and
// the keyboard), terminal_take.cpp (taking and giving back, with the steps of terminal_steps.hpp),
// terminal_signals.cpp, terminal_query.cpp (asking the terminal what it can do),
// terminal_limits.cpp (when the session ends of itself), terminal_output.cpp (the bytes out) and
// terminal_environment.hpp (what it reads of the environment). A session over another party's
// terminal brings its own rules (session_policy.hpp).
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/host_side.hpp"
#include "host/ansi/colour.hpp"
#include "host/ansi/renderer.hpp"
#include "host/posix/clock.hpp"
#include "host/posix/posix_files.hpp"
#include "host/posix/tick_thread.hpp"
#include "host/terminal/input_pump.hpp"
#include "host/terminal/session_policy.hpp"
#include "host/terminal/terminal_environment.hpp"
#include "host/terminal/terminal_steps.hpp"
#include "host/terminal/transport.hpp"

namespace telvo {

using MonotonicClock = std::uint64_t (*)();  // microseconds, never going back

class TerminalHost;
// What a start gives: the host, taken; or none, and why, as one line for stderr (without
// "telvo-appgen: " and the line end), for the caller to write and end on.
struct TerminalStart {
    TerminalHost* host = nullptr;
    std::string error;
};

class TerminalHost final : public PosixFileHost {
public:
    // A host for the terminal that keys come from on `in_fd` and frames go to on `out_fd` (the
    // same terminal; its mode is set through `in_fd`). The colour mode is `colours` when given,
    // or else the one TERM and COLORTERM name. Takes nothing yet.
    TerminalHost(int in_fd, int out_fd, const TerminalEnvironment& environment, MonotonicClock clock,
                 std::optional<ColourMode> colours = std::nullopt, const char* program_name = nullptr);
    // A host over another transport, by the rules of another party's session: a board's
    // caller's client, over a telnet socket or the board's own terminal (host/terminal/door/).
    // `policy` outlives the host.
    TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment, MonotonicClock clock,
                 SessionPolicy& policy);
    // Gives the terminal back if it is taken, and the signals to the handlers found.
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // The program's host over the process's own terminal, whose notice of a small terminal names
    // `program_name`. None without a terminal on stdout,
    // with one whose mode cannot be read, or with one that is not the controlling terminal.
    static TerminalStart start(std::optional<ColourMode> colours = std::nullopt,
                               const char* program_name = "telvo-appgen");
    // Why the terminals on `in_fd` and `out_fd` cannot be the program's, as one line for stderr
    // (without "telvo-appgen: " and the line end), or nullptr when they can: each must be the
    // controlling terminal of the process's session. A terminal that is not (the process has none,
    // as under setsid, or it is another one, another session's) sends the program neither Ctrl-C
    // nor a hang-up, and its own shell reads the keys too.
    static const char* controlling_terminal_refusal(int in_fd, int out_fd);
    // The program's host over `transport` by `policy`'s rules, taken and asked, for a door.
    static TerminalStart start_session(std::unique_ptr<Transport> transport, SessionPolicy& policy);

    // Called once as the program ends, by end_process or by a signal, the terminal given back,
    // with the status the parent will see (128 + N for signal N, or the policy's): where a door
    // logs its session.
    using EndHook = void (*)(int status);
    void set_end_hook(EndHook hook) { end_hook_ = hook; }

    // Takes the terminal (raw mode, the steps) and the process's signals. False, with nothing
    // taken, when another host holds the signals.
    bool take();
    // Gives the terminal back, in reverse; again is harmless.
    void give_back();
    // Asks the taken terminal what it can do (capabilities.hpp), waiting at most 100 ms for the
    // answers, and draws by them from the next frame on. Keys typed meanwhile are kept. Once, at
    // start-up, before the first frame; nothing on the Linux console.
    void query_capabilities();

    // Shows the frame (with the session's notice over it, where its policy shows one), and
    // nothing more: what happened meanwhile (a signal, a resize) is acted on at the next wait,
    // read_key or sleep_until_us. Nothing is drawn in the background.
    void present(const Frame& frame) override;
    // While the terminal is smaller than the screen (its notice shown), keys are read and dropped:
    // nothing typed blind reaches the program. Ctrl-C still ends it.
    bool key_available() override;
    std::uint8_t read_key(const Frame& frame) override;
    std::uint64_t now_us() override;
    void sleep_until_us(std::uint64_t deadline_us, const Frame& frame) override;
    void start_tick(TickHook hook) override;
    void stop_tick() override;
    // Gives the terminal back, writes the screen's last lines on the normal screen, and exits.
    [[noreturn]] void end_process(int status, const Frame& frame) override;

    // No input from the keyboard for `limit_us` (0: no limit) ends the program as a hang-up
    // does (it dies of SIGHUP: status 129, nothing saved; a session by a policy exits with the
    // policy's status); the count starts now. A limit longer than the warning's minute is
    // announced on row 25 a minute before, until a key comes.
    void set_idle_limit_us(std::uint64_t limit_us);
    static constexpr std::uint64_t idle_warning_us = 60'000'000;
    static constexpr std::string_view idle_warning = " Press a key within a minute, or this session ends. ";
    static constexpr std::uint8_t idle_warning_attribute = 0x4F;  // bright white on red

    // The program the too-small notice names (telvo-appgen unless another program says so).
    void set_program_name(const char* name);
    // The terminal's title (OSC 2) from the next frame on, the one found pushed first onto the
    // terminal's stack of titles and put back as the terminal is given back.
    void set_title(const std::string& title);
    // Whether the terminal, as last measured, is too small for the screen (the notice is shown).
    bool too_small() const { return too_small_.load(); }

private:
    friend class TerminalProbe;  // tests and benchmarks look inside (terminal_probe.hpp)

    static void record_signal(int signal_number);
    static void give_back_after_crash(int signal_number);
    static void give_back_at_exit();

    TerminalHost(std::unique_ptr<Transport> transport, const TerminalEnvironment& environment, MonotonicClock clock,
                 std::optional<ColourMode> colours, SessionPolicy* policy, const char* program_name);
    // terminal_take.cpp
    void take_terminal();
    void choose_steps();
    bool owns_terminal() const;
    void take_again_if_foreground();
    // terminal_signals.cpp
    bool take_signals();
    void give_signals_back();
    void wake_main_flow();
    [[noreturn]] void end_by_signal(int signal_number);
    // The end for `why`: by `signal_number` for the process's own terminal; by the policy's exit
    // status and line for another party's session.
    [[noreturn]] void end_session(SessionEnd why, int signal_number);
    void suspend();
    void act_on_signals();
    // terminal_query.cpp: the options frames are drawn with from now on, and the keys' dialect
    // that goes with them (the caller holds pump_mutex_).
    void use_options_locked(const RenderOptions& options);
    void settle_glyphs();
    // terminal_limits.cpp: a wait until `wait_until_us` (0: no limit) cut short where a limit
    // acts first; and the program ended where a limit has passed, or else whether the session's
    // time has come to a point where what it shows changes (the frame is then drawn again).
    std::uint64_t next_limit_us(std::uint64_t wait_until_us);
    bool end_if_a_limit_passed();
    std::uint64_t idle_warning_at_us();  // 0: none
    const Frame& with_idle_warning(const Frame& frame);
    void record_transport_events();
    // terminal_output.cpp: the bytes out, never waiting, what the terminal does not take kept
    // pending; pending output sent on as far as the terminal takes it now; waited on a little
    // for the bytes of the way out; and when output that has not drained ends the session (0:
    // nothing pending).
    void write_all(const char* bytes, std::size_t count);
    void write_frame(std::string_view bytes);
    std::size_t send_now(const char* bytes, std::size_t count);
    void keep_pending_frame();
    void drop_pending();
    std::size_t pending_bytes() const;
    bool output_pending() const;
    void send_pending();
    void lose_output();
    void drain_output();
    std::uint64_t stall_deadline_us() const;
    void query_size();
    void pump_keyboard_locked();
    void report_failed_save() const;
    // What happened beside the keys, acted on at the console's waits (read_key, sleep_until_us)
    // and nowhere else: the signals recorded (an ending signal, Ctrl-Z, a continue, a resize), a
    // terminal hung up or lost (recorded as SIGHUP), a late terminal type, the way back from the
    // background, the idle and time limits. Where one of them ends the program, it ends here.
    // True where what the terminal shows must be drawn again (a resize, a resume, the warning).
    bool poll_events();
    bool wait_for_input(std::uint64_t deadline_us);

    std::unique_ptr<Transport> transport_;
    const int in_fd_;  // the terminal, -1 for none
    const int out_fd_;
    const MonotonicClock clock_;
    const TerminalIdentity identity_;
    const std::optional<ColourMode> colours_override_;
    RenderOptions render_options_;
    bool capabilities_asked_ = false;
    SessionPolicy* const policy_;  // null for the process's own terminal
    bool linux_console_ = false;  // TERM=linux: no alternate screen, no cursor shapes
    StepBytes take_bytes_{};  // the steps that send something, in order
    // Every step given back, in reverse: read by the crash handler too, on whatever thread
    // crashed, while query_capabilities chooses other steps; so the steps are assembled into the
    // buffer the handler is not pointed at, and then it is.
    StepBytes give_back_buffers_[2]{};
    std::atomic<const StepBytes*> give_back_bytes_{nullptr};

    termios found_mode_{};  // the mode the terminal had when it was taken
    termios raw_mode_{};  // the mode the host set
    // Read by the crash handler, on whatever thread crashed.
    std::atomic<bool> mode_taken_{false};
    std::atomic<bool> screen_taken_{false};  // the steps are in effect
    bool signals_taken_ = false;
    // Continued in the background: the terminal is the shell's, and nothing is written to it, its
    // mode left alone, and the keyboard not read, until the program's group owns it again.
    std::atomic<bool> background_{false};

    int wake_pipe_[2] = {-1, -1};  // the self-pipe: a byte for every recorded event
    int wake_pipe_error_ = 0;  // why it could not be made
    std::atomic<std::uint64_t> pending_signals_{0};  // a bit per signal number
    // Counts the times the program was continued, and notes the count when a stop was asked for:
    // when the two differ, the user has already brought the program back (fg) before it stopped.
    std::atomic<unsigned> continued_count_{0};
    std::atomic<unsigned> continued_at_stop_request_{0};

    std::unique_ptr<Renderer> renderer_;
    bool title_pushed_ = false;
    int terminal_columns_ = screen_columns;
    int terminal_rows_ = screen_rows;
    std::atomic<bool> too_small_{false};  // the keyboard's pump drops keys meanwhile, on either thread
    bool repaint_needed_ = false;
    bool output_lost_ = false;
    // What the transport has not taken yet: the rest of one render, left in the renderer's buffer,
    // then (copied) the rest of the bytes of taking or giving back the terminal or of the farewell.
    std::string_view pending_frame_;
    std::string pending_;
    bool transport_flushed_ = true;  // the transport holds nothing back either
    bool frame_held_ = false;  // a frame was not rendered because output was pending
    std::uint64_t watched_us_ = 0;  // when a wait last watched the keyboard and the self-pipe
    std::uint64_t stalled_since_us_ = 0;  // since when output has been pending
    std::uint64_t stall_limit_us_ = output_stall_limit_us;
    bool output_stalled_ = false;  // the session ends for it: nothing more is waited for
    // The way out waits this long at most for a terminal that takes nothing of its last bytes.
    static constexpr std::uint64_t way_out_patience_us = 1'000'000;
    std::thread::id main_thread_;

    EndHook end_hook_ = nullptr;
    // The client named its terminal type after the start-up's wait: its glyphs are settled again
    // by the main flow.
    std::atomic<bool> terminal_type_arrived_{false};

    std::mutex pump_mutex_;  // the tick thread polls the keyboard too
    InputPump pump_;
    SessionLimits limits_;  // under pump_mutex_: every read of the keyboard is a key for it
    std::unique_ptr<Cell[]> idle_warning_cells_;  // the frame with the idle warning on row 25
    Frame idle_warning_frame_{};
    bool idle_warning_drawn_ = false;  // the last frame drawn had it
    TickThread tick_{TickThread::MainFlow::helps};  // the waits run the ticks that fall in them
};

}  // namespace telvo
