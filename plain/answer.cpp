// An answer line as the characters of a field: decoded from the applicant's character set into
// code page 437, the screen's and the file's, and measured against the field's room.
#include <cstdint>

#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "console/utf8.hpp"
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

}  // namespace telvo::plain
