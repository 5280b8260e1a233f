// The plain conversation: answers checked against a field's room and code page 437, and whole
// conversations of the program over pipes and over a pseudo-terminal, each role with typed
// answers. The file each saves is compared with the one the screen program saves on the headless
// host for the same typed characters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/forms.hpp"
#include "assets/roles.hpp"
#include "console/cp437.hpp"
#include "console/keys.hpp"
#include "plain/plain.hpp"
#ifdef TELVO_COUNTING_ALLOCATOR
#include "support/counting_allocator.hpp"
#endif
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo {
namespace {

using plain::Answer;
using plain::Charset;
using Verdict = Answer::Verdict;

Answer check(const std::string& line, Charset charset, int room) {
    return plain::check_answer(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), charset, room);
}

TEST(PlainAnswer, FitsTooLongOrNotCodePage437) {
    const struct {
        std::string line;
        Charset charset;
        int room;
        Verdict verdict;
        int length;
        std::string text;  // code page 437, when it fits
    } cases[] = {
        {"", Charset::utf8, 5, Verdict::fits, 0, ""},
        {"Abby", Charset::utf8, 4, Verdict::fits, 4, "Abby"},
        {"Abbey", Charset::utf8, 4, Verdict::too_long, 5, ""},
        // Characters are counted, not bytes: "é" is two bytes of UTF-8 and one cell.
        {"caf\xC3\xA9", Charset::utf8, 4, Verdict::fits, 4, "caf\x82"},
        {"\xE2\x96\x91\xCE\xA9 ", Charset::utf8, 3, Verdict::fits, 3, "\xB0\xEA "},
        {"caf\xC3\xA9!", Charset::utf8, 4, Verdict::too_long, 5, ""},
        // The euro sign and a CJK character have no cell in code page 437.
        {"5 \xE2\x82\xAC", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"\xE4\xB8\xAD", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        // Not UTF-8: a stray continuation byte, a Latin-1 "é", a character cut short at the end.
        {"a\x80", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"caf\xE9", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"ab\xE2\x96", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        // Control characters, and the glyphs that are the editor's keys ("◘" is Backspace's
        // value, "♪" Enter's, "←" Escape's).
        {"a\tb", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"a\x1b[31m", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"\xE2\x97\x98", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"\xE2\x99\xAA", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        {"\xE2\x86\x90", Charset::utf8, 10, Verdict::not_cp437, 0, ""},
        // "☺" is character 1, which a field holds.
        {"\xE2\x98\xBA", Charset::utf8, 10, Verdict::fits, 1, "\x01"},
        // A code page 437 side sends the characters themselves.
        {"caf\x82", Charset::cp437, 4, Verdict::fits, 4, "caf\x82"},
        {"caf\x82\xB0", Charset::cp437, 4, Verdict::too_long, 5, ""},
        {"a\x1b", Charset::cp437, 4, Verdict::not_cp437, 0, ""},
        {"a\x0d", Charset::cp437, 4, Verdict::not_cp437, 0, ""},
    };
    for (const auto& c : cases) {
        const Answer answer = check(c.line, c.charset, c.room);
        EXPECT_EQ(answer.verdict, c.verdict) << c.line;
        if (c.verdict == Verdict::not_cp437) continue;
        EXPECT_EQ(answer.length, c.length) << c.line;
        if (c.verdict == Verdict::fits) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.text), static_cast<std::size_t>(answer.length)),
                      c.text)
                << c.line;
        }
    }
    // The first character that cannot be held is pointed at: "€" at byte 2, three bytes long.
    const Answer euro = check("5 \xE2\x82\xAC and \xE4\xB8\xAD", Charset::utf8, 20);
    EXPECT_EQ(euro.bad_at, 2U);
    EXPECT_EQ(euro.bad_length, 3U);
}

// --- whole conversations --------------------------------------------------------------------

// A role's typed answers, as code page 437 and as the UTF-8 typed for them: a mix of full, short,
// empty and non-ASCII answers that differs from role to role.
struct TypedAnswers {
    std::vector<std::string> cp437;
    std::vector<std::string> utf8;
};

TypedAnswers answers_for(int role) {
    TypedAnswers typed;
    const int count = field_count(role);
    for (int i = 0; i < count; ++i) {
        const int room = field_length(role, i);
        std::string text;
        switch ((i + role) % 5) {
        case 0: text = ""; break;  // left empty
        case 1: text = testing::field_text(i, room); break;  // full
        case 2: text = testing::field_text(i, (room + 1) / 2); break;
        case 3: text = std::string("\x82") + "t\x94 " + "\xEA"; break;  // "étö Ω"
        default: text = std::string(1, static_cast<char>('A' + i % 26)) + " b"; break;
        }
        if (i == 0) text = role % 2 == 0 ? "Ab" : "\x82z";  // the handle names the file
        if (static_cast<int>(text.size()) > room) text.resize(static_cast<std::size_t>(room));
        typed.cp437.push_back(text);
        std::string utf8;
        for (const char c : text) {
            const Utf8Glyph& glyph = cp437_utf8(static_cast<std::uint8_t>(c));
            utf8.append(glyph.bytes, glyph.length);
        }
        typed.utf8.push_back(utf8);
    }
    return typed;
}

// The file the screen program saves for these typed characters: the headless host's run through
// the start-up, Right to the role, Enter, each field's characters and Enter, "y", then on to Exit.
std::string screen_program_file(int role, const std::vector<std::string>& cp437, std::string& name) {
    testing::ScratchDirectory scratch;
    HeadlessHost host;
    host.key_at(6'000'000, ' ');
    std::vector<std::uint8_t> keys;
    for (int k = 0; k <= role; ++k) keys.insert(keys.end(), {keys::extended, keys::scan_right});
    keys.push_back(keys::enter);
    for (const std::string& text : cp437) {
        for (const char c : text) keys.push_back(static_cast<std::uint8_t>(c));
        keys.push_back(keys::enter);
    }
    keys.push_back('y');
    for (int k = role; k < exit_role; ++k) keys.insert(keys.end(), {keys::extended, keys::scan_right});
    keys.insert(keys.end(), {keys::enter, 'x'});
    testing::script(host, keys, 15'000'000);
    const testing::RunResult result = testing::run_program(host);
    EXPECT_TRUE(result.ended && result.status == 0);
    const std::vector<std::string> entries = scratch.entries();
    if (entries.size() != 1) {
        ADD_FAILURE() << "the screen program saved " << entries.size() << " files";
        return {};
    }
    name = entries[0];
    return testing::read_whole_file(entries[0]);
}

// A conversation in memory: the input given, the output kept in a fixed buffer.
class MemoryChannel final : public plain::Channel {
public:
    explicit MemoryChannel(const std::string& input) : input_(input) {}
    int read_byte() override {
        return at_ < input_.size() ? static_cast<std::uint8_t>(input_[at_++]) : end_of_input;
    }
    bool write(const char* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count && used_ < sizeof output_; ++i) output_[used_++] = bytes[i];
        return true;
    }
    std::string output() const { return std::string(output_, used_); }

private:
    const std::string& input_;
    std::size_t at_ = 0;
    char output_[1 << 16] = {};
    std::size_t used_ = 0;
};

// The whole conversation, refusals, read-back and save included, allocates nothing.
TEST(PlainConversation, AllocatesNothing) {
#ifndef TELVO_COUNTING_ALLOCATOR
    GTEST_SKIP() << "allocations are counted only outside the sanitizers, which keep their own operator new";
#else
    testing::ScratchDirectory scratch;
    const TypedAnswers typed = answers_for(3);
    std::string input = "9\n4\n" + std::string(30, 'x') + "\n";
    for (const std::string& answer : typed.utf8) input += answer + "\n";
    input += "change 2\nAgain\nyes\n\n";
    static MemoryChannel channel(input);
    const plain::Settings settings;
    const std::uint64_t before = testing::allocations_so_far().calls;
    const int status = plain::converse(channel, settings);
    const std::uint64_t after = testing::allocations_so_far().calls;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(after - before, 0U);
    EXPECT_NE(channel.output().find("Saved as \xC3\xA9z-Musician.app."), std::string::npos) << channel.output();
#endif
}

struct ProgramRun {
    std::string output;
    int status = -1;
};

// The program with `arguments` and `environment` in the current directory, `input` on its
// standard input, over pipes or (pty) a pseudo-terminal whose master the test holds; the input
// is written whole, then closed (on a terminal, ended by Ctrl-D at the start of a line).
ProgramRun run_program_with(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                     const std::string& input, bool pty) {
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    int master = -1;
    pid_t pid = -1;
    if (pty) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
    } else {
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return {};
        pid = fork();
    }
    if (pid == 0) {
        if (pty) {
            // The input is written ahead of the questions; echoed, it would fall between them.
            termios mode{};
            tcgetattr(0, &mode);
            mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(0, TCSANOW, &mode);
        } else {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
        }
        std::vector<char*> argv;
        std::string program = TELVO_APPGEN;
        argv.push_back(program.data());
        std::vector<std::string> args = arguments;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        clearenv();
        std::vector<std::string> env = environment;
        for (std::string& e : env) putenv(e.data());
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const int write_fd = pty ? master : to_child[1];
    const int read_fd = pty ? master : from_child[0];
    if (!pty) {
        close(to_child[0]);
        close(from_child[1]);
    }
    std::string feed = input;
    // The terminal's end of input: Ctrl-D at the start of a line (after a part line, the first
    // sends the part and the second ends the input).
    if (pty) feed += feed.empty() || feed.back() == '\n' ? "\x04" : "\x04\x04";
    std::size_t sent = 0;
    ProgramRun run;
    bool open = true;
    if (!pty && feed.empty()) close(write_fd);
    while (open) {
        pollfd fds[2] = {{read_fd, POLLIN, 0}, {write_fd, sent < feed.size() ? short(POLLOUT) : short(0), 0}};
        const int n = poll(fds, 2, 10'000);
        if (n <= 0) {
            ADD_FAILURE() << "the program stopped talking; its output:\n" << run.output;
            kill(pid, SIGKILL);
            break;
        }
        if (pty && (fds[1].revents & POLLOUT) != 0 && !run.output.empty()) {
            // A terminal's input is written once the program has spoken (echo is off by then), a
            // line at a time, as a person types it, so that the line discipline's buffer never
            // fills.
            const std::size_t end = feed.find('\n', sent);
            const std::size_t count = (end == std::string::npos ? feed.size() : end + 1) - sent;
            if (::write(write_fd, feed.data() + sent, count) > 0) sent += count;
        }
        if (!pty && (fds[1].revents & POLLOUT) != 0) {
            const ssize_t put = ::write(write_fd, feed.data() + sent, feed.size() - sent);
            if (put > 0) sent += static_cast<std::size_t>(put);
            if (sent == feed.size()) close(write_fd);
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::read(read_fd, buffer, sizeof buffer);
            if (got <= 0) {
                open = false;
            } else {
                run.output.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    if (!pty && sent < feed.size()) close(write_fd);
    close(read_fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<std::string> lines_of(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : output) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The question lines of a role's fields, in order, each once.
std::vector<std::string> question_lines(int role) {
    std::vector<std::string> lines;
    const int count = field_count(role);
    for (int i = 0; i < count; ++i) {
        const int room = field_length(role, i);
        lines.push_back("Field " + std::to_string(i + 1) + " of " + std::to_string(count) + ", " +
                        field_labels[role][i] + ": up to " + std::to_string(room) +
                        (room == 1 ? " character." : " characters."));
    }
    return lines;
}

std::vector<std::string> questions_asked(const std::vector<std::string>& lines) {
    std::vector<std::string> asked;
    for (const std::string& line : lines)
        if (line.rfind("Field ", 0) == 0) asked.push_back(line);
    return asked;
}

struct Channel {
    const char* name;
    bool pty;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* first_line;  // the line that says why plain was chosen, or nullptr
};

const Channel channels[] = {
    {"pipes", false, {"--plain"}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, nullptr},
    {"terminal with TERM=dumb", true, {}, {"PATH=/usr/bin:/bin", "TERM=dumb", "LANG=C.UTF-8"},
     "This terminal (TERM=dumb) cannot show the full screen, so the application goes on in plain lines."},
    {"terminal without TERM", true, {}, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
     "TERM is not set, so the full screen cannot be shown; the application goes on in plain lines."},
};

// Each role, on each channel: the questions asked once each in order, no escape sequence, and the
// file byte for byte the screen program's.
TEST(PlainConversation, EveryRoleOnEveryChannelSavesTheScreenProgramsFile) {
    for (int role = 0; role < exit_role; ++role) {
        const TypedAnswers typed = answers_for(role);
        std::string screen_name;
        const std::string screen_file = screen_program_file(role, typed.cp437, screen_name);
        ASSERT_EQ(screen_file.size(), 2000U);
        for (const Channel& channel : channels) {
            SCOPED_TRACE(std::string(role_table[role].name) + " over " + channel.name);
            testing::ScratchDirectory scratch;
            std::string input = std::to_string(role + 1) + "\n";
            for (const std::string& answer : typed.utf8) input += answer + "\n";
            input += "yes\n\n";
            const ProgramRun run = run_program_with(channel.arguments, channel.environment, input, channel.pty);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
            const std::vector<std::string> lines = lines_of(run.output);
            if (channel.first_line != nullptr) {
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines[0], channel.first_line);
            }
            EXPECT_EQ(questions_asked(lines), question_lines(role));
            const std::vector<std::string> entries = scratch.entries();
            ASSERT_EQ(entries, std::vector<std::string>{screen_name});
            EXPECT_TRUE(testing::read_whole_file(entries[0]) == screen_file) << "the files differ";
            EXPECT_NE(run.output.find("Saved as " + screen_name + "."), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Goodbye."), std::string::npos);
        }
    }
}

// Too long, not code page 437, not UTF-8: each said so and the same field asked again; "change N"
// asks field N again before the save; the file is the screen program's for the final answers.
TEST(PlainConversation, AnswersThatCannotBeHeldAreAskedAgainAndChangeAsksAFieldAgain) {
    const int role = 6;  // Request
    TypedAnswers typed = answers_for(role);
    const int count = field_count(role);
    const int room = field_length(role, 1);
    ASSERT_EQ(room, 18);
    typed.cp437[1] = "Q";
    std::string input = "7\n" + typed.utf8[0] + "\n";
    input += std::string(static_cast<std::size_t>(room + 1), 'x') + "\n";  // one too many
    input += "5 \xE2\x82\xAC\n";  // the euro sign
    input += "caf\xE9\n";  // Latin-1, not UTF-8
    input += "a\x1b[2Jb\n";  // an escape sequence, which must not come back
    input += "Z\n";
    for (int i = 2; i < count; ++i) input += typed.utf8[static_cast<std::size_t>(i)] + "\n";
    input += "maybe\nchange " + std::to_string(count + 1) + "\nchange 2\nQ\ny\n";
    std::string screen_name;
    const std::string screen_file = screen_program_file(role, typed.cp437, screen_name);
    testing::ScratchDirectory scratch;
    const ProgramRun run = run_program_with({"--plain"}, {"LANG=C.UTF-8"}, input, false);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    const std::vector<std::string> asked = questions_asked(lines_of(run.output));
    const std::vector<std::string> want = question_lines(role);
    // Field 2 five times (four refusals, then Z), the rest once, then field 2 again for the change.
    std::vector<std::string> expected{want[0]};
    for (int k = 0; k < 5; ++k) expected.push_back(want[1]);
    expected.insert(expected.end(), want.begin() + 2, want.end());
    expected.push_back(want[1]);
    EXPECT_EQ(asked, expected);
    for (const char* said : {"That answer is 19 characters long; this field holds up to 18.",
                             "The character \"\xE2\x82\xAC\" cannot be held in the application",
                             "That answer has bytes that are not UTF-8 text.",
                             "That answer has a control character, which a field cannot hold.",
                             "Please answer yes, no, or change and a field's number, 1 to "})
        EXPECT_NE(run.output.find(said), std::string::npos) << said;
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{screen_name});
    EXPECT_TRUE(testing::read_whole_file(screen_name) == screen_file);
}

// The end of input, wherever it comes, leaves with status 0 and nothing saved; so does "no".
TEST(PlainConversation, EndOfInputOrNoLeavesNothing) {
    const std::string fields = "Ab\nReal\n";
    const struct {
        std::string input;
        const char* last_line;
    } cases[] = {
        {"", "End of input: leaving."},
        {"3\n", "End of input: leaving without saving this application."},
        {"3\n" + fields, "End of input: leaving without saving this application."},
        {"1\nAb", "End of input: leaving without saving this application."},  // a line cut short
        {"2\n" + std::string(24, '\n'), "End of input: leaving without saving this application."},
        {"2\n" + std::string(25, '\n') + "n\n", "End of input: leaving."},
        {"\n", "Goodbye."},
    };
    ASSERT_EQ(field_count(1), 25);  // Lit
    for (const bool pty : {false, true}) {
        for (const auto& c : cases) {
            testing::ScratchDirectory scratch;
            const ProgramRun run = run_program_with({"--plain"}, {"LANG=C.UTF-8"}, c.input, pty);
            EXPECT_EQ(run.status, 0) << c.input;
            const std::vector<std::string> lines = lines_of(run.output);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.last_line) << c.input;
            EXPECT_TRUE(scratch.entries().empty()) << c.input;
        }
    }
}

// A terminal that hangs up ends the conversation as a hang-up ends the program: status 129, and
// nothing saved.
TEST(PlainConversation, AHangUpEndsWith129) {
    testing::ScratchDirectory scratch;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execl(TELVO_APPGEN, TELVO_APPGEN, "--plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the role question, answer it, then hang up in the middle of the form.
    std::string output;
    const auto read_until = [&](const char* text) {
        while (output.find(text) == std::string::npos) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 10'000) <= 0) return false;
            char buffer[1024];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) return false;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    };
    ASSERT_TRUE(read_until("Which role"));
    ASSERT_EQ(::write(master, "1\nAb\n", 5), 5);
    ASSERT_TRUE(read_until("Field 2 of"));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 129) << status;
    EXPECT_TRUE(scratch.entries().empty());
}

}  // namespace
}  // namespace telvo
