// The plain front end: the application as a conversation in lines of text, for whoever cannot use
// the full screen (a screen reader, a braille display, a dumb terminal, a board's caller without
// ANSI). The questions come from the forms' own tables (the field lists, their lengths, the label
// tables); the file is made by the same code the screen program saves with, from the form image
// and the typed characters, so the same answers give the same 2,000 bytes. Nothing it writes is
// an escape sequence and nothing is redrawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telvo::plain {

// Where the conversation runs: a byte stream each way.
class Channel {
public:
    virtual ~Channel() = default;
    // The next byte of input, or end_of_input, or hung_up when the connection is lost.
    virtual int read_byte() = 0;
    // False when the connection is lost.
    virtual bool write(const char* bytes, std::size_t count) = 0;
    static constexpr int end_of_input = -1;
    static constexpr int hung_up = -2;
};

// The character set of the applicant's side: what typed bytes mean and how text is sent.
enum class Charset : std::uint8_t { utf8, cp437 };

struct Settings {
    Charset charset = Charset::utf8;
    const char* line_end = "\n";
    // Echo typed characters and take Backspace (for a caller whose client leaves echo to the
    // server, as a board's telnet caller does); a terminal in its normal mode echoes itself.
    bool echo = false;
    // A line that says why the plain conversation was chosen, or nullptr.
    const char* reason = nullptr;
};

// The exit statuses of a conversation.
inline constexpr int status_done = 0;  // the applicant left, or the input ended
inline constexpr int status_not_written = 1;  // the application file could not be written
inline constexpr int status_hung_up = 129;

// Runs the whole conversation on `channel`; the process status it ends with. The console is bound
// to a host of this front end's own that shows nothing and writes the file in the current
// directory.
int converse(Channel& channel, const Settings& settings);

// --- the parts, for the tests ----------------------------------------------------------------

// An answer as code page 437, checked for what a field of `room` cells can hold.
struct Answer {
    enum class Verdict : std::uint8_t { fits, too_long, not_cp437 } verdict = Verdict::fits;
    std::uint8_t text[80] = {};  // the field's characters (fits)
    int length = 0;  // characters in all (fits, too_long)
    std::size_t bad_at = 0;  // not_cp437: the byte offset in the line of the first character
    std::size_t bad_length = 0;  //  that cannot be held, and its bytes
};
// `line` without its line end, as typed in `charset`. A character code page 437 has no glyph
// for, a byte that is not UTF-8, and the characters that a field's editor takes as keys
// (Enter, line feed, Backspace, Escape, character 0) are not_cp437.
Answer check_answer(const std::uint8_t* line, std::size_t size, Charset charset, int room);

// A channel over two file descriptors (standard input and output, or a socket twice). With an
// idle limit, input that does not come for that long reads as a hang-up, as it ends the screen.
class DescriptorChannel final : public Channel {
public:
    DescriptorChannel(int in_fd, int out_fd, std::uint64_t idle_limit_us = 0)
        : in_fd_(in_fd), out_fd_(out_fd), idle_limit_us_(idle_limit_us) {}
    int read_byte() override;
    bool write(const char* bytes, std::size_t count) override;

private:
    int in_fd_;
    int out_fd_;
    std::uint64_t idle_limit_us_;
    std::uint8_t buffer_[512] = {};
    std::size_t have_ = 0;
    std::size_t next_ = 0;
};

}  // namespace telvo::plain
