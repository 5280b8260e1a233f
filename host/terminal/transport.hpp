// The terminal host's way to its terminal: the bytes of frames out, the bytes of keys in, and the
// terminal's size. A tty is one (its descriptors as they are); a telnet connection is another,
// filtering both ways (host/terminal/door/). The host draws, decodes and gives back the same over
// either; only a tty has a mode to set and a foreground process group to own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace telvo {

// Output that has not drained for this long (the peer takes nothing of what is pending, or not
// all of it) ends the session as a hang-up does: one bound for every transport.
inline constexpr std::uint64_t output_stall_limit_us = 30'000'000;

// Writes to a descriptor without ever waiting, and without touching the flags of the open file
// it was given (shared with the user's shell or the board: O_NONBLOCK left on it by a crash or a
// SIGKILL would break them). A socket is sent to with MSG_DONTWAIT; a terminal, a FIFO or a pipe
// is written through a descriptor opened anew on the same file (/proc/self/fd/N, or a terminal's
// name) with O_NONBLOCK; a regular file, which never keeps a writer waiting, as it is. Where none
// of that can be had, a write goes out only when poll() says the descriptor takes some, and no
// more than a small piece of it at once.
class NonBlockingWriter {
public:
    explicit NonBlockingWriter(int fd);
    ~NonBlockingWriter();
    NonBlockingWriter(const NonBlockingWriter&) = delete;
    NonBlockingWriter& operator=(const NonBlockingWriter&) = delete;

    // As write(2), never waiting: some of the bytes, or -1 with errno (EAGAIN: none for now).
    ssize_t write(const char* bytes, std::size_t count);
    // The descriptor that poll() watches for room, and the crash handler writes to.
    int fd() const { return fd_; }

private:
    enum class Way : std::uint8_t { send, reopened, as_is, polled };
    int given_fd_;
    int fd_;
    Way way_;
};

class Transport {
public:
    virtual ~Transport() = default;

    // The descriptor poll() watches for input.
    virtual int input_fd() const = 0;
    // The descriptor the crash handler writes its restoring bytes to as they are, from a signal
    // handler (they hold no byte a transport would have to escape), and that the host's waits
    // watch for room while output is pending: one that never blocks a write.
    virtual int output_fd() const = 0;
    // The terminal whose mode the host sets and whose foreground group it must own; -1 where
    // there is none (a socket).
    virtual int terminal_fd() const = 0;

    // Reads, without waiting long, what is waiting: keyboard bytes into `into` (at most `room`),
    // as read(2) does: their count, 0 at the end of input, or -1 with errno (EAGAIN when what
    // came held no keyboard byte, such as the protocol's own messages).
    virtual ssize_t read(std::uint8_t* into, std::size_t room) = 0;
    // Writes bytes as write(2) does on a non-blocking descriptor, never waiting: some of them, or
    // -1 with errno (EAGAIN where it takes none for now).
    virtual ssize_t write(const char* bytes, std::size_t count) = 0;
    // Sends what the transport itself holds back of earlier writes (a protocol's escaped bytes),
    // as far as the peer takes it now; true once it holds nothing back.
    virtual bool flush() { return true; }
    // The terminal's size, where the transport knows one.
    virtual bool size(int& columns, int& rows) = 0;

    // What came beside the keys since the last call, as bits: an interrupt (Ctrl-C where no
    // terminal driver turns it into SIGINT), a new size, the client's terminal type. Any thread.
    static constexpr unsigned interrupted = 1;
    static constexpr unsigned resized = 2;
    static constexpr unsigned typed = 4;
    virtual unsigned take_control_events() { return 0; }
    // A failed write means the terminal has gone: the program ends as on a hang-up. A tty that
    // fails a write also reads its end, so this is for the transports that may not.
    virtual bool write_failure_hangs_up() const { return false; }
    // The terminal type the client named (telnet's TERMINAL-TYPE), or null.
    virtual const char* terminal_type() const { return nullptr; }
};

// A terminal device: keys read from `in_fd`, frames written to `out_fd` (through a
// NonBlockingWriter), the mode set through `in_fd`, the size asked of `out_fd`.
class TtyTransport final : public Transport {
public:
    TtyTransport(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd), writer_(out_fd) {}
    int input_fd() const override { return in_fd_; }
    int output_fd() const override { return writer_.fd(); }
    int terminal_fd() const override { return in_fd_; }
    ssize_t read(std::uint8_t* into, std::size_t room) override;
    ssize_t write(const char* bytes, std::size_t count) override;
    bool size(int& columns, int& rows) override;

private:
    int in_fd_;
    int out_fd_;
    NonBlockingWriter writer_;
};

}  // namespace telvo
