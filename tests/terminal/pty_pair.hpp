// A pseudo-terminal for the terminal host's in-process tests: the host gets the terminal side,
// the test types into and reads from the other side, as a terminal emulator would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace telvo::testing {

class PtyPair {
public:
    // A terminal of `columns` x `rows` in the kernel's default (cooked) mode. Fails the test when
    // the system has no pseudo-terminals to give.
    PtyPair(int columns = 80, int rows = 25);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int terminal() const { return terminal_; }  // the side a program runs on
    int master() const { return master_; }  // the emulator's side

    termios mode() const;  // the terminal's mode as it stands
    void set_mode(const termios& mode) const;
    void resize(int columns, int rows) const;  // as a window resize (the signal is the test's)
    void type(std::string_view bytes) const;  // writes all of `bytes`, waiting while it must

    // Reads what the program wrote until `text` has appeared in what was read since the last
    // take, or `timeout_ms` passed; returns everything read since the last take.
    std::string read_until(std::string_view text, int timeout_ms = 10'000);
    // Reads what is there now, and what follows within `quiet_ms`.
    std::string read_available(int quiet_ms = 0);
    // Reads until the other side has been closed by every process that held it (the program
    // ended) or `timeout_ms` passed. Needs the test's own copy of the terminal side closed.
    std::string read_to_end(int timeout_ms = 10'000);
    void close_terminal();

private:
    bool read_once(int timeout_ms);

    int master_ = -1;
    int terminal_ = -1;
    std::string pending_;
};

// The modes are the same in every field the host touches or keeps.
bool same_mode(const termios& a, const termios& b);
std::string describe_mode(const termios& mode);

// The process ended as the test expects: by `signal_number`, or with `status` when it is 0.
std::string describe_wait_status(int status);

}  // namespace telvo::testing
