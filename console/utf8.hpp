// UTF-8 as every host reads it, a byte at a time: only the shortest form of each scalar value is
// a character. Overlong forms, surrogates (U+D800-U+DFFF), values past U+10FFFF, stray
// continuation bytes and the bytes C0, C1 and F5-FF are malformed. A byte that breaks a character
// in progress drops that character and is then read afresh, so the character after a broken one
// is never lost.
#pragma once

#include <cstdint>

namespace telvo {

class Utf8Decoder {
public:
    enum class Step : std::uint8_t {
        character,  // a whole character: code_point() has it
        more,  // a character in progress: feed the next byte
        malformed,  // the byte starts no character (or ends none): dropped
        broken,  // the byte broke the character in progress, which is dropped: feed it again
    };

    Step feed(std::uint8_t byte) {
        if (left_ != 0) {
            if (byte < low_ || byte > high_) {
                left_ = 0;
                return Step::broken;
            }
            code_point_ = code_point_ << 6 | (byte & 0x3Fu);
            low_ = 0x80;
            high_ = 0xBF;
            return --left_ == 0 ? Step::character : Step::more;
        }
        low_ = 0x80;
        high_ = 0xBF;
        if (byte < 0x80) {
            code_point_ = byte;
            return Step::character;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            left_ = 1;
            code_point_ = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            left_ = 2;
            code_point_ = byte & 0x0Fu;
            if (byte == 0xE0) low_ = 0xA0;  // below: overlong
            if (byte == 0xED) high_ = 0x9F;  // above: surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            left_ = 3;
            code_point_ = byte & 0x07u;
            if (byte == 0xF0) low_ = 0x90;  // below: overlong
            if (byte == 0xF4) high_ = 0x8F;  // above: past U+10FFFF
        } else {
            return Step::malformed;
        }
        return Step::more;
    }

    // The character of the last Step::character.
    char32_t code_point() const { return code_point_; }
    // True while a character is in progress.
    bool in_progress() const { return left_ != 0; }
    // Forgets a character in progress.
    void reset() { left_ = 0; }

private:
    char32_t code_point_ = 0;
    std::uint8_t left_ = 0;
    std::uint8_t low_ = 0x80;
    std::uint8_t high_ = 0xBF;
};

// Calls `take(code_point)` for each whole character of the NUL-terminated `text`, dropping
// malformed bytes as Utf8Decoder does.
template <typename Take>
void for_each_code_point(const char* text, Take&& take) {
    Utf8Decoder decoder;
    for (const char* p = text; *p != 0;) {
        const auto byte = static_cast<std::uint8_t>(*p);
        const Utf8Decoder::Step step = decoder.feed(byte);
        if (step == Utf8Decoder::Step::broken) continue;  // the same byte, read afresh
        ++p;
        if (step == Utf8Decoder::Step::character) take(decoder.code_point());
    }
}

}  // namespace telvo
