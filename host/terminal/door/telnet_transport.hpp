// The door's connection to a caller over a telnet socket the board hands over, through libtelnet:
// the door offers to echo (WILL ECHO: the client stops echoing locally), WILL SUPPRESS-GO-AHEAD
// and binary both ways, and asks for the client's window size (DO NAWS) and terminal type
// (DO TERMINAL-TYPE, then SEND). Keys come in with the protocol taken out (IAC IAC as one 0xFF,
// the CR LF or CR NUL of Enter as CR); Ctrl-C and the telnet Interrupt Process, which no terminal
// driver turns into SIGINT here, are reported as an interrupt (and Ctrl-Z, with no job control
// to stop the door, is dropped); frames go out with every 0xFF
// doubled. A failed write, the end of the stream or a reset is a hang-up. Nothing waits on the
// socket: what it does not take at once is kept, escaped, and sent on as it takes more; a write
// is taken whole while nothing is kept, and refused (EAGAIN) until what is kept has gone.
//
// Subnegotiations are looked at before libtelnet sees them, so that none holds the keys after
// it: one for an option the door does not take (only NAWS and TERMINAL-TYPE have any) is no
// subnegotiation, its IAC SB dropped and the bytes after it read as typed; one longer than
// `subnegotiation_limit_bytes` without its IAC SE is dropped there, and what follows is read as
// typed.
//
// One lock guards libtelnet's state and the socket's writes: the tick thread reads keys (and the
// replies that reading makes) while the main flow writes frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "host/terminal/transport.hpp"

struct telnet_t;
union telnet_event_t;

namespace telvo::door {

// A connected stream socket, or why the descriptor is not one (a line for the caller's error).
const char* socket_refusal(int fd);

class TelnetTransport final : public Transport {
public:
    // Over `socket` (a connected stream socket, left open at the end for the board), sending the
    // door's offers at once.
    explicit TelnetTransport(int socket);
    ~TelnetTransport() override;
    TelnetTransport(const TelnetTransport&) = delete;
    TelnetTransport& operator=(const TelnetTransport&) = delete;

    int input_fd() const override { return socket_; }
    int output_fd() const override { return socket_; }
    int terminal_fd() const override { return -1; }
    ssize_t read(std::uint8_t* into, std::size_t room) override;
    ssize_t write(const char* bytes, std::size_t count) override;
    bool flush() override;
    bool size(int& columns, int& rows) override;
    unsigned take_control_events() override { return events_.exchange(0); }
    bool write_failure_hangs_up() const override { return true; }
    const char* terminal_type() const override;

    // The longest subnegotiation body taken (NAWS's is 4 bytes, a terminal type 40 at most).
    static constexpr std::size_t subnegotiation_limit_bytes = 512;

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(const telnet_event_t& event);
    void take_data(const char* bytes, std::size_t count);
    void send_raw(const char* bytes, std::size_t count);
    // The bytes read, with the subnegotiations the door will not take dropped, to libtelnet.
    void receive_filtered(const std::uint8_t* bytes, std::size_t count);
    void send_kept_locked();

    const int socket_;
    telnet_t* telnet_ = nullptr;
    mutable std::mutex mutex_;
    bool failed_ = false;  // a write to the socket failed: the caller is gone
    std::string kept_;  // escaped bytes the socket has not taken yet
    std::atomic<unsigned> events_{0};
    // Where the data of the read under way goes.
    std::uint8_t* into_ = nullptr;
    std::size_t into_room_ = 0;
    std::size_t into_used_ = 0;
    bool after_cr_ = false;  // the last data byte was CR: an LF or NUL after it is Enter's too
    // Where the incoming stream stands for the subnegotiation filter.
    enum class Incoming : std::uint8_t { data, iac, sb_option, sb_body, sb_body_iac };
    Incoming incoming_ = Incoming::data;
    std::size_t sb_length_ = 0;
    bool ignore_subnegotiation_ = false;  // the one being ended was dropped
    int columns_ = 0;  // from NAWS; 0 until the client sends one
    int rows_ = 0;
    char terminal_type_[64] = {};
    bool terminal_type_known_ = false;
};

// Standard input and output that are no terminal (a board's pipes or socket pair): read and
// written as they are, with Ctrl-C reported as an interrupt (Ctrl-Z dropped) and a failed write
// as a hang-up.
class StreamTransport final : public Transport {
public:
    StreamTransport(int in_fd, int out_fd) : in_fd_(in_fd), writer_(out_fd) {}
    int input_fd() const override { return in_fd_; }
    int output_fd() const override { return writer_.fd(); }
    int terminal_fd() const override { return -1; }
    ssize_t read(std::uint8_t* into, std::size_t room) override;
    ssize_t write(const char* bytes, std::size_t count) override;
    bool size(int&, int&) override { return false; }
    unsigned take_control_events() override { return events_.exchange(0); }
    bool write_failure_hangs_up() const override { return true; }

private:
    int in_fd_;
    NonBlockingWriter writer_;
    std::atomic<unsigned> events_{0};
};

}  // namespace telvo::door
