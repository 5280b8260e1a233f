#include "host/terminal/input_pump.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace telvo {

InputPump::InputPump(int fd, std::uint64_t escape_timeout_us, Clock clock)
    : own_transport_(std::make_unique<TtyTransport>(fd, fd)),
      transport_(own_transport_.get()),
      clock_(clock),
      decoder_(escape_timeout_us),
      read_ahead_(new std::uint8_t[read_ahead_capacity]) {}

InputPump::InputPump(Transport& transport, std::uint64_t escape_timeout_us, Clock clock)
    : transport_(&transport),
      clock_(clock),
      decoder_(escape_timeout_us),
      read_ahead_(new std::uint8_t[read_ahead_capacity]) {}

void InputPump::feed_decoder() {
    while (count_ > 0) {
        Arrival& arrival = arrivals_[arrivals_head_];
        const std::size_t span = read_ahead_capacity - head_;
        std::size_t n = count_ < span ? count_ : span;
        const auto of_this_read = static_cast<std::size_t>(arrival.end - fed_total_);
        if (of_this_read < n) n = of_this_read;
        const std::size_t taken = decoder_.feed(read_ahead_.get() + head_, n, arrival.at_us);
        if (taken == 0) return;
        head_ = (head_ + taken) % read_ahead_capacity;
        count_ -= taken;
        fed_total_ += taken;
        if (fed_total_ == arrival.end) {
            arrivals_head_ = (arrivals_head_ + 1) % arrival_capacity;
            --arrivals_count_;
        }
    }
}

InputPump::Result InputPump::pump() {
    Result result = Result::nothing_read;
    feed_decoder();
    // A flood is dropped a read-ahead's worth at a time, so that the caller gets back to its
    // signals between calls, whatever keeps coming.
    std::size_t dropped_now = 0;
    while (!hung_up_.load() && dropped_now < read_ahead_capacity) {
        pollfd readable{transport_->input_fd(), POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0 || (readable.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
        const bool full = count_ == read_ahead_capacity;
        const std::size_t tail = (head_ + count_) % read_ahead_capacity;
        const std::size_t free_span = tail >= head_ ? read_ahead_capacity - tail : head_ - tail;
        std::uint8_t* const into = full ? discard_.data() : read_ahead_.get() + tail;
        const ssize_t n = transport_->read(into, full ? discard_.size() : free_span);
        // EAGAIN: nothing, or only the transport's own messages (each read consumes what it reads).
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            hung_up_.store(true);
            result = Result::hung_up;
            break;
        }
        if (full) {
            dropped_now += static_cast<std::size_t>(n);
            dropped_total_ += static_cast<std::uint64_t>(n);
            continue;
        }
        const std::uint64_t now = clock_();
        count_ += static_cast<std::size_t>(n);
        read_total_ += static_cast<std::uint64_t>(n);
        if (arrivals_count_ < arrival_capacity) {
            arrivals_[(arrivals_head_ + arrivals_count_) % arrival_capacity] = Arrival{read_total_, now};
            ++arrivals_count_;
        } else {
            arrivals_[(arrivals_head_ + arrivals_count_ - 1) % arrival_capacity] = Arrival{read_total_, now};
        }
        result = Result::read_some;
        feed_decoder();
    }
    // A lone Escape becomes a key once its time has run out; not while what follows it waits here.
    if (count_ == 0) decoder_.advance(clock_());
    return result;
}

}  // namespace telvo
