// An answer line as the characters of a field: decoded from the applicant's character set into
// code page 437, the screen's and the file's, and measured against the field's room.
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <unistd.h>

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "console/utf8.hpp"
#include "host/posix/clock.hpp"
#include "plain/plain.hpp"

namespace telvo::plain {

namespace {

// The values the field editor reads as keys rather than as characters to type: they cannot be
// typed into a field on the screen, so no answer holds them either.
bool editor_key(std::uint8_t value) {
    return value == keys::extended || value == keys::backspace || value == keys::line_feed ||
           value == keys::enter || value == keys::escape;
}

}  // namespace

Answer check_answer(const std::uint8_t* line, std::size_t size, Charset charset, int room) {
    Answer answer;
    auto take = [&](int value, std::size_t at, std::size_t length) {
        if (answer.verdict == Answer::Verdict::not_cp437) return;
        if (value < 0 || editor_key(static_cast<std::uint8_t>(value))) {
            answer.verdict = Answer::Verdict::not_cp437;
            answer.bad_at = at;
            answer.bad_length = length;
            return;
        }
        if (answer.length < room && answer.length < static_cast<int>(sizeof answer.text))
            answer.text[answer.length] = static_cast<std::uint8_t>(value);
        ++answer.length;
    };
    if (charset == Charset::cp437) {
        for (std::size_t i = 0; i < size; ++i) take(line[i], i, 1);
    } else {
        Utf8Decoder decoder;
        std::size_t start = 0;
        for (std::size_t i = 0; i < size;) {
            if (!decoder.in_progress()) start = i;
            const Utf8Decoder::Step step = decoder.feed(line[i]);
            if (step == Utf8Decoder::Step::broken) {
                take(-1, start, i - start);
                continue;
            }
            ++i;
            if (step == Utf8Decoder::Step::malformed) take(-1, start, 1);
            if (step == Utf8Decoder::Step::character) {
                // U+0020 is the blank; cp437_from_code_point gives it for the blank alone.
                take(cp437_from_code_point(decoder.code_point()), start, i - start);
            }
        }
        if (decoder.in_progress()) take(-1, start, size - start);
    }
    if (answer.verdict == Answer::Verdict::fits && answer.length > room) answer.verdict = Answer::Verdict::too_long;
    return answer;
}

int DescriptorChannel::read_byte() {
    while (next_ == have_) {
        if (idle_limit_us_ != 0) {
            const std::uint64_t deadline_us = monotonic_clock_us() + idle_limit_us_;
            for (;;) {
                const std::uint64_t now = monotonic_clock_us();
                if (now >= deadline_us) return hung_up;
                pollfd fd{in_fd_, POLLIN, 0};
                const std::uint64_t left_ms = (deadline_us - now + 999) / 1000;
                const int ready = ::poll(&fd, 1, left_ms > 60'000 ? 60'000 : static_cast<int>(left_ms));
                if (ready > 0) break;
                if (ready < 0 && errno != EINTR) return hung_up;
            }
        }
        const ssize_t got = ::read(in_fd_, buffer_, sizeof buffer_);
        if (got == 0) return end_of_input;
        if (got < 0) {
            if (errno == EINTR) continue;
            // A terminal that hung up reads as EIO; a reset socket as ECONNRESET.
            return hung_up;
        }
        have_ = static_cast<std::size_t>(got);
        next_ = 0;
    }
    return buffer_[next_++];
}

bool DescriptorChannel::write(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(out_fd_, bytes, count);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace telvo::plain
