// telvo-appgen: the application generator, in the terminal it is started from or in a VGA
// text-mode window of its own.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/options.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "driver/driver.hpp"
#include "host/ansi/colour.hpp"
#include "host/posix/posix_files.hpp"
#include "host/terminal/door/door.hpp"
#include "host/terminal/terminal_checks.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/window_loader/window_loader.hpp"
#include "plain/plain.hpp"

namespace {

bool still = false;

[[noreturn]] void run(telvo::Host& host) {
    telvo::console_init(host);
    telvo::set_still_screens(still);
    telvo::main_routine();
    // main_routine returns only when the application file could not be written.
    telvo::end_process(1);
}

void hang_up(int) {
    telvo::posix_remove_file_in_progress();
    ::_exit(telvo::plain::status_hung_up);
}

// The plain conversation on standard input and output, in UTF-8 (ASCII's superset).
int run_plain(const char* reason, std::uint64_t idle_limit_us) {
    struct sigaction action {};
    action.sa_handler = hang_up;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGHUP, &action, nullptr);
    telvo::plain::DescriptorChannel channel(STDIN_FILENO, STDOUT_FILENO, idle_limit_us);
    telvo::plain::Settings settings;
    settings.reason = reason;
    return telvo::plain::converse(channel, settings);
}

// A board's caller without ANSI: the plain lines over the door's transport (telnet's protocol
// kept out of both ways), waiting for input no longer than the idle limit.
class TransportChannel final : public telvo::plain::Channel {
public:
    TransportChannel(telvo::Transport& transport, std::uint64_t idle_limit_us)
        : transport_(transport), idle_limit_us_(idle_limit_us) {}
    int read_byte() override {
        while (next_ == have_) {
            pollfd fd{transport_.input_fd(), POLLIN, 0};
            const int wait_ms = idle_limit_us_ == 0 ? -1 : static_cast<int>(idle_limit_us_ / 1000);
            const int ready = ::poll(&fd, 1, wait_ms);
            if (ready == 0) return hung_up;  // the idle limit: ended as a hang-up ends it
            if (ready < 0) {
                if (errno == EINTR) continue;
                return hung_up;
            }
            const ssize_t got = transport_.read(buffer_, sizeof buffer_);
            if (got == 0) return end_of_input;
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return hung_up;
            }
            have_ = static_cast<std::size_t>(got);
            next_ = 0;
        }
        return buffer_[next_++];
    }
    bool write(const char* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t put = transport_.write(bytes, count);
            if (put < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    pollfd fd{transport_.output_fd(), POLLOUT, 0};
                    if (::poll(&fd, 1, 30'000) <= 0) return false;  // output not read: gone
                    continue;
                }
                return false;
            }
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }

private:
    telvo::Transport& transport_;
    std::uint64_t idle_limit_us_;
    std::uint8_t buffer_[512] = {};
    std::size_t have_ = 0;
    std::size_t next_ = 0;
};

// Why the full screen cannot be shown in this terminal, when TERM says so: a dumb terminal, or
// none named while a person types at one. nullptr otherwise.
const char* plain_reason(const char* term) {
    if (term != nullptr && std::strcmp(term, "dumb") == 0)
        return "This terminal (TERM=dumb) cannot show the full screen, so the application goes on in plain lines.";
    if ((term == nullptr || *term == '\0') && ::isatty(STDIN_FILENO) != 0)
        return "TERM is not set, so the full screen cannot be shown; the application goes on in plain lines.";
    return nullptr;
}

bool display_available() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace

int main(int argc, char** argv) {
    using telvo::options::HostChoice;
    const telvo::options::Options options = telvo::options::parse_or_exit(argc, argv);
    still = options.still;

    if (!options.door.empty()) {
        // A board's door: the caller's client, not this process's terminal or display.
        std::setlocale(LC_CTYPE, "");  // a standard-I/O door's terminal is described by it too
        telvo::door::DoorOptions door_options;
        door_options.drop_file = options.door;
        door_options.spool = options.spool;
        door_options.charset = options.charset == telvo::options::Charset::cp437  ? telvo::door::Charset::cp437
                               : options.charset == telvo::options::Charset::utf8 ? telvo::door::Charset::utf8
                                                                                   : telvo::door::Charset::automatic;
        const telvo::door::DoorStart started = telvo::door::start(door_options);
        if (started.plain != nullptr) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
            TransportChannel channel(*started.plain,
                                     telvo::door::idle_limit_us(options.idle_given, options.idle_us));
            telvo::plain::Settings settings;
            settings.charset = options.charset == telvo::options::Charset::utf8 ? telvo::plain::Charset::utf8
                                                                               : telvo::plain::Charset::cp437;
            settings.line_end = "\r\n";
            settings.echo = started.plain_echo;
            settings.reason = "Your terminal has no ANSI, so the application goes on in plain lines.";
            const int status = telvo::plain::converse(channel, settings);
            telvo::door::end_plain_session(status, settings.charset == telvo::plain::Charset::utf8);
            return status;
        }
        if (started.host == nullptr) {
            std::fprintf(stderr, "telvo-appgen: %s\n", started.error.c_str());
            return started.status;
        }
        telvo::TerminalHost* door = started.host;
        // A caller who walks away ends the session after the door's own default unless told.
        door->set_idle_limit_us(telvo::door::idle_limit_us(options.idle_given, options.idle_us));
        run(*door);
    }

    HostChoice host = options.host;
    if (host == HostChoice::plain) return run_plain(nullptr, options.idle_us);
    if (host == HostChoice::automatic) {
        if (const char* reason = plain_reason(std::getenv("TERM")); reason != nullptr)
            return run_plain(reason, options.idle_us);
        if (::isatty(STDOUT_FILENO) != 0) {
            host = HostChoice::terminal;
        } else if (telvo::options::window_built && display_available()) {
            host = HostChoice::window;
        } else {
            std::fputs(telvo::options::window_built
                           ? "telvo-appgen: needs a terminal or a display; standard output is not a terminal and "
                             "neither DISPLAY nor WAYLAND_DISPLAY is set\n"
                           : "telvo-appgen: needs a terminal; standard output is not one\n",
                       stderr);
            return 2;
        }
    }

    if (host == HostChoice::window) {
#ifdef TELVO_WITH_WINDOW
        telvo::WindowOptions window;
        window.fullscreen = options.fullscreen;
        window.aspect =
            options.aspect == telvo::options::Aspect::square ? telvo::Aspect::square : telvo::Aspect::four_thirds;
        window.idle_limit_us = options.idle_us;
        std::string error;
        telvo::Host* opened = telvo::load_window_host(window, error);
        if (opened == nullptr) {
            std::fprintf(stderr, "telvo-appgen: %s\n", error.c_str());
            return 2;
        }
        run(*opened);
#else
        std::fputs("telvo-appgen: this build has no window (SDL2 or the VGA font was missing when it was built)\n",
                   stderr);
        return 2;
#endif
    }
    // Before the terminal is taken: what rules it out is said in one line, with nothing drawn.
    const char* locale_name = std::setlocale(LC_CTYPE, "");
    char refusal_text[160];
    if (const char* refusal = telvo::terminal_refusal(std::getenv("TERM"), locale_name, nl_langinfo(CODESET),
                                                      refusal_text, sizeof refusal_text);
        refusal != nullptr) {
        std::fprintf(stderr, "telvo-appgen: %s\n", refusal);
        return 2;
    }
    std::optional<telvo::ColourMode> colours;
    switch (options.colours) {
    case telvo::options::Colours::from_environment: break;
    case telvo::options::Colours::truecolor: colours = telvo::ColourMode::truecolor; break;
    case telvo::options::Colours::palette256: colours = telvo::ColourMode::palette256; break;
    case telvo::options::Colours::ansi16: colours = telvo::ColourMode::ansi16; break;
    }
    const telvo::TerminalStart started = telvo::TerminalHost::start(colours);
    if (started.host == nullptr) {
        std::fprintf(stderr, "telvo-appgen: %s\n", started.error.c_str());
        return 2;
    }
    telvo::TerminalHost* terminal = started.host;
    terminal->set_idle_limit_us(options.idle_us);
    run(*terminal);
}
