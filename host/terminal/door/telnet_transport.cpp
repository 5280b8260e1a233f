#include "host/terminal/door/telnet_transport.hpp"

#include <libtelnet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace telvo::door {

namespace {

constexpr std::uint8_t ctrl_c = 3;
constexpr std::uint8_t ctrl_z = 26;  // a door has no job control to suspend it

// What the door agrees to when the client asks (libtelnet answers by this table), and what it
// asks for itself (TelnetTransport's constructor).
constexpr telnet_telopt_t door_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},   {-1, 0, 0},
};

}  // namespace

const char* socket_refusal(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return errno == EBADF ? "is not open" : "is no socket";
    if (type != SOCK_STREAM) return "is no stream socket";
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return "is no connected socket";
    return nullptr;
}

TelnetTransport::TelnetTransport(int socket) : socket_(socket) {
    telnet_ = telnet_init(door_options, &TelnetTransport::on_event, 0, this);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (telnet_ == nullptr) {
        failed_ = true;
        return;
    }
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

TelnetTransport::~TelnetTransport() {
    if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetTransport::on_event(telnet_t*, telnet_event_t* event, void* self) {
    static_cast<TelnetTransport*>(self)->handle(*event);
}

void TelnetTransport::handle(const telnet_event_t& event) {
    switch (event.type) {
    case TELNET_EV_DATA: take_data(event.data.buffer, event.data.size); return;
    case TELNET_EV_SEND: send_raw(event.data.buffer, event.data.size); return;
    case TELNET_EV_IAC:
        if (event.iac.cmd == TELNET_IP) events_.fetch_or(interrupted);
        return;
    case TELNET_EV_WILL:
        // The client will tell its type: asked for at once.
        if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
        return;
    case TELNET_EV_SUBNEGOTIATION:
        if (ignore_subnegotiation_) return;
        if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(event.sub.buffer);
            const int columns = b[0] << 8 | b[1];
            const int rows = b[2] << 8 | b[3];
            // 0 is "not known" in NAWS: the size stays as it was.
            if (columns > 0 && rows > 0 && (columns != columns_ || rows != rows_)) {
                columns_ = columns;
                rows_ = rows;
                events_.fetch_or(resized);
            }
        }
        return;
    case TELNET_EV_TTYPE:
        if (ignore_subnegotiation_) return;
        if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name != nullptr) {
            std::size_t n = 0;
            for (; event.ttype.name[n] != '\0' && n + 1 < sizeof terminal_type_; ++n) {
                const char c = event.ttype.name[n];
                terminal_type_[n] = c >= 0x20 && c < 0x7F ? c : '?';
            }
            terminal_type_[n] = '\0';
            terminal_type_known_ = true;
            events_.fetch_or(typed);
        }
        return;
    default: return;  // options refused or agreed: libtelnet keeps their state; warnings
    }
}

void TelnetTransport::take_data(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        const bool follows_cr = after_cr_;
        after_cr_ = b == '\r';
        if (follows_cr && (b == '\n' || b == 0)) continue;  // the rest of Enter
        if (b == ctrl_c) {
            events_.fetch_or(interrupted);
            continue;
        }
        if (b == ctrl_z) continue;
        // Never more than was read: the protocol only takes bytes away.
        if (into_used_ < into_room_) into_[into_used_++] = b;
    }
}

// Under the lock: libtelnet hands its escaped bytes here while a write or a read is under way.
void TelnetTransport::send_raw(const char* bytes, std::size_t count) {
    if (failed_) return;
    kept_.append(bytes, count);
    send_kept_locked();
}

void TelnetTransport::send_kept_locked() {
    std::size_t sent = 0;
    while (sent < kept_.size() && !failed_) {
        const ssize_t n = ::send(socket_, kept_.data() + sent, kept_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            failed_ = true;
        }
    }
    kept_.erase(0, sent);
}

void TelnetTransport::receive_filtered(const std::uint8_t* bytes, std::size_t count) {
    constexpr std::uint8_t iac = TELNET_IAC, sb = TELNET_SB, se = TELNET_SE;
    std::uint8_t out[4096 + 3];  // a read's bytes and the IAC held from the one before
    std::size_t used = 0;
    const auto flush = [&] {
        if (used > 0) telnet_recv(telnet_, reinterpret_cast<const char*>(out), used);
        used = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (incoming_) {
        case Incoming::data:
            if (b == iac) {
                incoming_ = Incoming::iac;  // held until the byte after it says what it begins
            } else {
                out[used++] = b;
            }
            break;
        case Incoming::iac:
            if (b == sb) {
                incoming_ = Incoming::sb_option;
            } else {
                out[used++] = iac;
                out[used++] = b;
                incoming_ = Incoming::data;
            }
            break;
        case Incoming::sb_option:
            if (b == TELNET_TELOPT_NAWS || b == TELNET_TELOPT_TTYPE) {
                out[used++] = iac;
                out[used++] = sb;
                out[used++] = b;
                sb_length_ = 0;
                incoming_ = Incoming::sb_body;
            } else if (b == iac) {
                incoming_ = Incoming::iac;  // IAC SB dropped; this IAC begins what follows
            } else {
                out[used++] = b;  // IAC SB dropped: the byte is typed
                incoming_ = Incoming::data;
            }
            break;
        case Incoming::sb_body:
            if (sb_length_ >= subnegotiation_limit_bytes && b != iac) {
                // Full, and still no end: ended here for libtelnet and dropped; this byte and
                // those after it are typed.
                out[used++] = iac;
                out[used++] = se;
                ignore_subnegotiation_ = true;
                flush();
                ignore_subnegotiation_ = false;
                out[used++] = b;
                incoming_ = Incoming::data;
                break;
            }
            out[used++] = b;
            if (b == iac) {
                incoming_ = Incoming::sb_body_iac;
            } else {
                ++sb_length_;
            }
            break;
        case Incoming::sb_body_iac:
            out[used++] = b;
            incoming_ = b == se ? Incoming::data : Incoming::sb_body;
            if (b == iac && ++sb_length_ > subnegotiation_limit_bytes) {  // IAC IAC: a byte of the body
                out[used++] = iac;
                out[used++] = se;
                ignore_subnegotiation_ = true;
                flush();
                ignore_subnegotiation_ = false;
                incoming_ = Incoming::data;
            }
            break;
        }
        if (used + 3 > sizeof out) flush();
    }
    flush();
}

ssize_t TelnetTransport::read(std::uint8_t* into, std::size_t room) {
    char raw[4096];
    const std::size_t want = room < sizeof raw ? room : sizeof raw;
    const ssize_t n = ::recv(socket_, raw, want, MSG_DONTWAIT);
    if (n <= 0) return n;  // the end, a reset, or nothing after all
    const std::lock_guard<std::mutex> lock(mutex_);
    into_ = into;
    into_room_ = want;
    into_used_ = 0;
    receive_filtered(reinterpret_cast<const std::uint8_t*>(raw), static_cast<std::size_t>(n));
    into_ = nullptr;
    if (into_used_ == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(into_used_);
}

ssize_t TelnetTransport::write(const char* bytes, std::size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_ && !kept_.empty()) send_kept_locked();
    if (!failed_ && !kept_.empty()) {
        errno = EAGAIN;
        return -1;
    }
    if (!failed_) telnet_send(telnet_, bytes, count);
    if (failed_) {
        errno = EPIPE;
        return -1;
    }
    return static_cast<ssize_t>(count);
}

bool TelnetTransport::flush() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) send_kept_locked();
    return kept_.empty() || failed_;
}

bool TelnetTransport::size(int& columns, int& rows) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (columns_ == 0) return false;
    columns = columns_;
    rows = rows_;
    return true;
}

const char* TelnetTransport::terminal_type() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return terminal_type_known_ ? terminal_type_ : nullptr;
}

ssize_t StreamTransport::read(std::uint8_t* into, std::size_t room) {
    const ssize_t n = ::read(in_fd_, into, room);
    if (n <= 0) return n;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        if (into[i] == ctrl_c) {
            events_.fetch_or(interrupted);
        } else if (into[i] != ctrl_z) {
            into[kept++] = into[i];
        }
    }
    if (kept == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(kept);
}

ssize_t StreamTransport::write(const char* bytes, std::size_t count) { return writer_.write(bytes, count); }

}  // namespace telvo::door
