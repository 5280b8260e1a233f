// The plain conversation: the roles as a numbered list, each field of the chosen role's form as
// one question line that names it, where it stands and its room, the answers read back, and the
// question whether to save. Every line is sent whole; nothing is redrawn.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "console/cp437.hpp"
#include "console/utf8.hpp"
#include "forms/forms.hpp"
#include "plain/page.hpp"
#include "plain/plain.hpp"
#include "plain/typed_page.hpp"

namespace telvo::plain {

namespace {

constexpr int roles = form_roles;
constexpr std::size_t line_capacity = 1024;

// How a question ended: answered, or the conversation is over.
enum class Got : std::uint8_t { line, end_of_input, hung_up };

class Talk {
public:
    Talk(Channel& channel, const Settings& settings) : channel_(channel), settings_(settings) {}

    bool lost() const { return lost_; }

    void text(const char* ascii) { send(ascii, std::strlen(ascii)); }
    void end_line() { text(settings_.line_end); }
    void say(const char* ascii) {
        text(ascii);
        end_line();
    }
    void number(int n) {
        char digits[16];
        const int length = std::snprintf(digits, sizeof digits, "%d", n);
        send(digits, static_cast<std::size_t>(length));
    }
    // Characters of the screen's code page, as the applicant's side shows them.
    void cp437_text(const std::uint8_t* characters, int count) {
        for (int i = 0; i < count; ++i) {
            if (settings_.charset == Charset::utf8) {
                const Utf8Glyph& glyph = cp437_utf8(characters[i]);
                send(glyph.bytes, glyph.length);
            } else {
                send(reinterpret_cast<const char*>(characters + i), 1);
            }
        }
    }
    void raw(const std::uint8_t* bytes, std::size_t count) { send(reinterpret_cast<const char*>(bytes), count); }

    // Reads one line, without its end (LF, CR, CR LF or CR NUL). A line longer than the buffer
    // keeps its first line_capacity bytes and is marked overlong.
    Got read_line() {
        size_ = 0;
        overlong_ = false;
        for (;;) {
            if (lost_) return Got::hung_up;
            const int value = channel_.read_byte();
            if (value == Channel::hung_up) return Got::hung_up;
            if (value == Channel::end_of_input) return Got::end_of_input;
            const auto byte = static_cast<std::uint8_t>(value);
            if (after_cr_ && (byte == '\n' || byte == '\0')) {
                after_cr_ = false;
                continue;
            }
            after_cr_ = byte == '\r';
            if (byte == '\r' || byte == '\n') {
                if (settings_.echo) end_line();
                return lost_ ? Got::hung_up : Got::line;
            }
            if (settings_.echo && (byte == 8 || byte == 127)) {
                erase_last();
                continue;
            }
            if (size_ < line_capacity) {
                line_[size_++] = byte;
                if (settings_.echo && byte >= 0x20 && byte != 0x7F) raw(&byte, 1);
            } else {
                overlong_ = true;
            }
        }
    }
    const std::uint8_t* line() const { return line_; }
    std::size_t size() const { return size_; }
    bool overlong() const { return overlong_; }

private:
    void send(const char* bytes, std::size_t count) {
        if (!lost_ && !channel_.write(bytes, count)) lost_ = true;
    }
    void erase_last() {
        if (size_ == 0) return;
        --size_;
        // A UTF-8 character goes whole: its continuation bytes with it.
        if (settings_.charset == Charset::utf8)
            while (size_ > 0 && (line_[size_] & 0xC0) == 0x80) --size_;
        text("\b \b");
    }

    Channel& channel_;
    const Settings& settings_;
    bool lost_ = false;
    bool after_cr_ = false;
    std::uint8_t line_[line_capacity] = {};
    std::size_t size_ = 0;
    bool overlong_ = false;
};

// The line without blanks at either end, lower case (ASCII), for the answers that are words.
struct Word {
    char text[32] = {};
    bool fits = false;
};
Word word_of(const Talk& talk) {
    Word word;
    std::size_t from = 0;
    std::size_t to = talk.size();
    while (from < to && (talk.line()[from] == ' ' || talk.line()[from] == '\t')) ++from;
    while (to > from && (talk.line()[to - 1] == ' ' || talk.line()[to - 1] == '\t')) --to;
    if (talk.overlong() || to - from >= sizeof word.text) return word;
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t c = talk.line()[i];
        word.text[i - from] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    word.fits = true;
    return word;
}

// A whole decimal number from 1 to `most`, or 0.
int number_of(const char* text, int most) {
    if (*text == '\0' || std::strlen(text) > 3) return 0;
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
    }
    return n >= 1 && n <= most ? n : 0;
}

class Conversation {
public:
    Conversation(Channel& channel, const Settings& settings) : talk_(channel, settings), settings_(settings) {}

    int run() {
        if (settings_.reason != nullptr) talk_.say(settings_.reason);
        talk_.say("TeLVO application, in plain lines: each question is one line, and your answer is the next line "
                  "you type.");
        talk_.say("To leave, give an empty answer to the role question, or end the input (Ctrl-D on a terminal). "
                  "Nothing is saved until you answer yes at the end.");
        for (;;) {
            const int role = ask_role();
            if (role < 0) return ended(role);
            const int result = fill_and_save(static_cast<RoleIndex>(role));
            if (result != 0) return ended(result);
            if (talk_.lost()) return status_hung_up;
        }
    }

private:
    // Outcomes below zero end the conversation.
    static constexpr int leave = -1;
    static constexpr int input_ended = -2;
    static constexpr int connection_lost = -3;
    static constexpr int input_ended_in_form = -4;
    static constexpr int not_written = -5;

    int ended(int outcome) {
        switch (outcome) {
        case leave: talk_.say("Goodbye."); break;
        case input_ended: talk_.say("End of input: leaving."); break;
        case input_ended_in_form: talk_.say("End of input: leaving without saving this application."); break;
        case not_written: return status_not_written;
        default: return status_hung_up;
        }
        return talk_.lost() ? status_hung_up : status_done;
    }

    int outcome_of(Got got, bool in_form) const {
        if (got == Got::hung_up || talk_.lost()) return connection_lost;
        return in_form ? input_ended_in_form : input_ended;
    }

    int ask_role() {
        talk_.say("The roles:");
        for (int role = 0; role < roles; ++role) {
            talk_.text("  ");
            talk_.number(role + 1);
            talk_.text(". ");
            talk_.text(role_table[role].name);
            talk_.text(" ");
            talk_.say(role_caption_second);
        }
        for (;;) {
            talk_.say("Which role do you apply for? Type its number, 1 to 7, or an empty line to leave.");
            const Got got = talk_.read_line();
            if (got != Got::line) return outcome_of(got, false);
            const Word word = word_of(talk_);
            if (word.fits && word.text[0] == '\0') return leave;
            const int n = word.fits ? number_of(word.text, roles) : 0;
            if (n != 0) return n - 1;
            talk_.say("That is not a role's number.");
        }
    }

    void ask_line(RoleIndex role, int index, int count) {
        talk_.text("Field ");
        talk_.number(index + 1);
        talk_.text(" of ");
        talk_.number(count);
        talk_.text(", ");
        talk_.text(field_labels[role][index]);
        talk_.text(": up to ");
        const int room = field_length(role, index);
        talk_.number(room);
        talk_.say(room == 1 ? " character." : " characters.");
    }

    // Asks field `index` until its answer fits; 0 or an outcome below zero.
    int ask_field(RoleIndex role, int index, int count) {
        const int room = field_length(role, index);
        for (;;) {
            ask_line(role, index, count);
            const Got got = talk_.read_line();
            if (got != Got::line) return outcome_of(got, true);
            const Answer answer = check_answer(talk_.line(), talk_.size(), settings_.charset, room);
            if (talk_.overlong() || answer.verdict == Answer::Verdict::too_long) {
                talk_.text("That answer is ");
                if (talk_.overlong()) talk_.text("over ");
                talk_.number(answer.length);
                talk_.text(" characters long; this field holds up to ");
                talk_.number(room);
                talk_.say(". Please answer again.");
                continue;
            }
            if (answer.verdict == Answer::Verdict::not_cp437) {
                say_unholdable(answer);
                continue;
            }
            answers_[index] = answer;
            return 0;
        }
    }

    // Quotes the character that cannot be held when it is one that shows; a control character or
    // a byte that is not text is named, never sent back.
    void say_unholdable(const Answer& answer) {
        const std::uint8_t* bad = talk_.line() + answer.bad_at;
        bool shows = false;
        if (settings_.charset == Charset::utf8) {
            Utf8Decoder decoder;
            Utf8Decoder::Step step = Utf8Decoder::Step::more;
            for (std::size_t i = 0; i < answer.bad_length; ++i) step = decoder.feed(bad[i]);
            const char32_t cp = decoder.code_point();
            shows = step == Utf8Decoder::Step::character && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
            if (step != Utf8Decoder::Step::character) {
                talk_.say("That answer has bytes that are not UTF-8 text. Please answer again.");
                return;
            }
        } else {
            shows = bad[0] >= 0x20 && bad[0] != 0x7F;
        }
        if (!shows) {
            talk_.say("That answer has a control character, which a field cannot hold. Please answer again.");
            return;
        }
        talk_.text("The character \"");
        talk_.raw(bad, answer.bad_length);
        talk_.say("\" cannot be held in the application, whose characters are those of code page 437. "
                  "Please answer again.");
    }

    void read_back_one(RoleIndex role, int index) {
        talk_.text("  ");
        talk_.number(index + 1);
        talk_.text(". ");
        talk_.text(field_labels[role][index]);
        talk_.text(": ");
        if (answers_[index].length == 0) {
            talk_.say("(empty)");
        } else {
            talk_.cp437_text(answers_[index].text, answers_[index].length);
            talk_.end_line();
        }
    }

    int fill_and_save(RoleIndex role) {
        const int count = field_count(role);
        talk_.text("The ");
        talk_.text(role_table[role].name);
        talk_.text(" application has ");
        talk_.number(count);
        talk_.say(" fields. An empty line leaves a field empty.");
        for (int index = 0; index < count; ++index)
            if (const int outcome = ask_field(role, index, count); outcome != 0) return outcome;
        talk_.say("Your answers:");
        for (int index = 0; index < count; ++index) read_back_one(role, index);
        for (;;) {
            talk_.say("Save this application? (yes / no / change N)");
            const Got got = talk_.read_line();
            if (got != Got::line) return outcome_of(got, true);
            const Word word = word_of(talk_);
            if (word.fits && (std::strcmp(word.text, "yes") == 0 || std::strcmp(word.text, "y") == 0))
                return save(role, count);
            if (word.fits && (std::strcmp(word.text, "no") == 0 || std::strcmp(word.text, "n") == 0)) {
                talk_.say("Not saved.");
                return 0;
            }
            if (word.fits && std::strncmp(word.text, "change", 6) == 0) {
                const char* rest = word.text + 6;
                const bool spaced = *rest == ' ';
                while (*rest == ' ') ++rest;
                if (const int n = spaced ? number_of(rest, count) : 0; n != 0) {
                    if (const int outcome = ask_field(role, n - 1, count); outcome != 0) return outcome;
                    talk_.say("Now:");
                    read_back_one(role, n - 1);
                    continue;
                }
            }
            talk_.text("Please answer yes, no, or change and a field's number, 1 to ");
            talk_.number(count);
            talk_.say(".");
        }
    }

    int save(RoleIndex role, int count) {
        if (!save_application(role, answers_, count)) {
            talk_.say("The application file could not be written; nothing is saved.");
            return not_written;
        }
        const std::uint8_t prefix[2] = {static_cast<std::uint8_t>(form_state.file_prefix[0]),
                                        static_cast<std::uint8_t>(form_state.file_prefix[1])};
        char name[file_name_prefix_capacity + 1];
        const std::size_t length = file_name_prefix(prefix, name);
        talk_.text("Saved as ");
        // The name is UTF-8, as the file system has it; a code page 437 side is sent its
        // characters in that code page.
        if (settings_.charset == Charset::utf8) {
            talk_.raw(reinterpret_cast<const std::uint8_t*>(name), length);
        } else {
            name[length] = '\0';
            for_each_code_point(name, [&](char32_t cp) {
                const int value = cp437_from_code_point(cp);
                const std::uint8_t shown = value < 0 ? std::uint8_t{'_'} : static_cast<std::uint8_t>(value);
                talk_.raw(&shown, 1);
            });
        }
        talk_.text("-");
        talk_.text(role_table[role].name);
        talk_.say(".app.");
        talk_.say("You may apply for another role, or leave with an empty line.");
        return 0;
    }

    Talk talk_;
    const Settings& settings_;
    Answer answers_[most_fields];
};

}  // namespace

int converse(Channel& channel, const Settings& settings) {
    bind_console();
    // The conversation's buffers are static, as the console's are: nothing is allocated.
    alignas(Conversation) static unsigned char room[sizeof(Conversation)];
    Conversation* conversation = new (room) Conversation(channel, settings);
    const int status = conversation->run();
    conversation->~Conversation();
    return status;
}

}  // namespace telvo::plain
