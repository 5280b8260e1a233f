// The start-up queries' replies as they arrive on the keyboard's line: each kind alone, together,
// split at every byte, among typed keys, missing, and late after the fence, to the capabilities
// found and the keys the decoder gives (every key typed, in order, and none of a reply).
#include "host/terminal/capabilities.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/key_decoder.hpp"

namespace telvo {
namespace {

// The reply to the device attributes query, called the fence here: its arrival ends the wait, and
// replies that come behind it no longer count.
constexpr std::string_view da1 = "\x1b[?64;1;2;6;22c";
// The digit before "$y" is the state of mode 2026. The cases below take 1 (set) and 2 (reset) as
// support for synchronized updates, and 0 (not recognized) and 4 (permanently reset) as none.
constexpr std::string_view sync_set = "\x1b[?2026;1$y";
constexpr std::string_view sync_reset = "\x1b[?2026;2$y";
constexpr std::string_view sync_unknown = "\x1b[?2026;0$y";
constexpr std::string_view sync_permanent = "\x1b[?2026;4$y";
// The same kind of reply in its two endings, ESC backslash and BEL; terminals use either, so both
// must be understood.
constexpr std::string_view palette_st = "\x1b]4;0;rgb:0000/0000/0000\x1b\\";
constexpr std::string_view palette_bel = "\x1b]4;0;rgb:2e2e/3434/3636\a";

using Keys = std::vector<int>;

struct Outcome {
    TerminalCapabilities found;
    Keys keys;  // what the decoder gives for it all
    bool done;
};

// The decoder has to take the whole piece in one call. The helper returns void because ASSERT
// needs that, and a failure leaves only the helper, not the test that called it.
void give(KeyDecoder& decoder, std::string_view bytes, std::uint64_t at_us) {
    ASSERT_EQ(decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), at_us), bytes.size());
}

// Empties the decoder in order. A cursor or Alt key takes two entries, a 0 and then its scan code,
// so Up shows as 0, 72.
Keys drain(KeyDecoder& decoder) {
    Keys keys;
    while (decoder.key_available()) keys.push_back(decoder.pop_key());
    return keys;
}

// Feeds the pieces to the decoder one read each, a millisecond apart, the query listening as
// long as the wait lasts; the pieces that arrive after it go on to the decoder alone, as the
// input pump feeds them.
Outcome run(const std::vector<std::string>& pieces, std::uint64_t step_us = 1000) {
    CapabilityQuery query(0);
    KeyDecoder decoder;
    decoder.listen_for_replies(&query);
    Outcome out{};
    std::uint64_t now = 0;
    std::size_t next = 0;
    for (; next < pieces.size(); ++next) {
        now += step_us;
        // Asked before the piece is handed over: one that is due at or after the deadline, or
        // behind the fence, must not reach the query and is left to the second loop.
        if (query.done(now)) break;
        give(decoder, pieces[next], now);
    }
    out.done = query.done(now) || query.done(query.deadline_us());
    // The query is no longer told of anything, but the decoder goes on looking for the rest of a
    // reply until this time, so that a tail arriving late is not typed.
    decoder.stop_listening(now + CapabilityQuery::late_reply_limit_us);
    for (; next < pieces.size(); ++next) give(decoder, pieces[next], now);
    // Ten seconds on, past the timeouts, so that whatever the decoder still holds is settled: a
    // lone Escape becomes key 27 and a reply cut short is dropped. Without it those cases would
    // find the keys missing.
    decoder.advance(now + 10'000'000);
    out.keys = drain(decoder);
    out.found = query.found();
    return out;
}

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (const std::string_view p : parts) s += p;
    return s;
}

struct Case {
    const char* name;
    std::string bytes;  // all that arrives, in one read
    bool answered, synchronized, palette;
    Keys keys;
};

// Shared by the test that gives each case in one read and the one that splits it, so a new row is
// tried both ways. The table is built once, and the reference stays valid for the rest of the run.
const std::vector<Case>& cases() {
    // Cases worth tracing: a reply before the fence counts, while the same reply behind it, even
    // in the same read, leaves its capability false and still gives no key. Without the fence, a
    // mode reply sets synchronized but answered stays false.
    static const std::vector<Case> table = {
        {"the fence alone", std::string(da1), true, false, false, {}},
        {"mode set", cat({sync_set, da1}), true, true, false, {}},
        {"mode reset", cat({sync_reset, da1}), true, true, false, {}},
        {"mode not recognized", cat({sync_unknown, da1}), true, false, false, {}},
        {"mode permanently reset", cat({sync_permanent, da1}), true, false, false, {}},
        {"palette by ST", cat({palette_st, da1}), true, false, true, {}},
        {"palette by BEL", cat({palette_bel, da1}), true, false, true, {}},
        {"everything", cat({sync_reset, palette_st, da1}), true, true, true, {}},
        {"nothing at all", "", false, false, false, {}},
        {"a reply without its fence", std::string(sync_set), false, true, false, {}},
        {"keys typed before, between and after the replies", cat({"ab", sync_set, "\x1b[A", palette_st, "\r", da1}),
         true, true, true, {'a', 'b', 0, 72, 13}},
        {"keys after the fence are read", cat({da1, "xy\x1b[B"}), true, false, false, {'x', 'y', 0, 80}},
        {"a late reply after the fence gives nothing, and no key", cat({da1, sync_set, palette_st}), true, false,
         false, {}},
        {"keys around the replies and a late one", cat({"a", palette_st, "\x1b[A", da1, sync_set, "b"}), true, false,
         true, {'a', 0, 72, 'b'}},
        {"Alt-x and a lone Escape typed during the wait", cat({"\x1bx", da1, "\x1b"}), true, false, false,
         {0, 45, 27}},
        {"an OSC of another kind is no palette reply", cat({"\x1b]11;rgb:0000/0000/0000\x1b\\", da1}), true, false,
         false, {}},
        {"a palette reply for another colour proves nothing of colour 0", cat({"\x1b]4;1;rgb:aaaa/0000/0000\a", da1}),
         true, false, false, {}},
        {"a sequence broken by Enter is typed", cat({"\x1b[?20\r", da1}), true, false, false, {13}},
        // Alt+] (no key), the string's body as typed, then Right.
        {"an ESC inside an OSC ends it as typed", cat({"\x1b]4;0\x1b[C", da1}), true, false, false,
         {'4', ';', '0', 0, 77}},
        {"a reply cut short by the timeout gives no key", std::string("\x1b[?2026;"), false, false, false, {}},
        {"a cursor key with a modifier is typed", cat({"\x1b[1;5C", da1}), true, false, false, {0, 116}},
    };
    return table;
}

// The last argument is added to the failure message to say how the bytes were cut up, as one case
// runs many times.
void expect_outcome(const Case& c, const Outcome& out, const std::string& how) {
    EXPECT_EQ(out.found.answered, c.answered) << c.name << how;
    EXPECT_EQ(out.found.synchronized_updates, c.synchronized) << c.name << how;
    EXPECT_EQ(out.found.palette_query, c.palette) << c.name << how;
    EXPECT_EQ(out.keys, c.keys) << c.name << how;
}

TEST(CapabilityQueryTest, RepliesInOneReadGiveTheirCapabilitiesAndEveryTypedByte) {
    for (const Case& c : cases()) expect_outcome(c, run({c.bytes}), "");
}

TEST(CapabilityQueryTest, RepliesSplitAtEveryByteGiveTheSame) {
    for (const Case& c : cases()) {
        // Starts at 1, since a cut at 0 would only repeat the whole read. The two halves arrive a
        // millisecond apart, so a cut right behind an ESC must not turn it into the Escape key.
        for (std::size_t at = 1; at < c.bytes.size(); ++at)
            expect_outcome(c, run({c.bytes.substr(0, at), c.bytes.substr(at)}), " split at " + std::to_string(at));
        // Each byte becomes a string of its own. At 10 microseconds a read, a case of 60 bytes is
        // through after 600, far inside the 100,000 of the wait.
        std::vector<std::string> bytes;
        for (const char b : c.bytes) bytes.emplace_back(1, b);
        // One byte a read, quick enough to end within the wait.
        expect_outcome(c, run(bytes, 10), " one byte a read");
    }
}

TEST(CapabilityQueryTest, TheWaitEndsAtTheFenceOrAfterAHundredMilliseconds) {
    // The start time is not zero, so the deadline is seen to count from it: 5,000 + 100,000 =
    // 105,000, with 104,999 still waiting.
    CapabilityQuery query(5'000);
    EXPECT_FALSE(query.done(5'000));
    EXPECT_FALSE(query.done(104'999));
    EXPECT_TRUE(query.done(105'000)) << "a terminal that answers nothing is waited for 100 ms";
    KeyDecoder decoder;
    decoder.listen_for_replies(&query);
    give(decoder, sync_set, 6'000);
    EXPECT_FALSE(query.done(6'000)) << "the fence is DA1's reply, not the first reply";
    give(decoder, da1, 7'000);
    EXPECT_TRUE(query.done(7'000));
    EXPECT_FALSE(decoder.key_available());

    // Replies after the 100 ms are not looked for: the host has stopped listening, and the key
    // decoder consumes them as sequences it does not know.
    const Outcome late = run({"q", std::string(sync_set), std::string(da1)}, 60'000);
    // With 60,000 a step, "q" comes at 60,000 and is heard by the query; the mode reply is due at
    // 120,000, past the deadline, so neither reply is counted although both arrive intact.
    EXPECT_FALSE(late.found.answered);
    EXPECT_FALSE(late.found.synchronized_updates);
    EXPECT_EQ(late.keys, Keys{'q'});
}

// One read, at a time counted from the start of the query. The times in a list must not go
// backwards, as the loops take them in order and never sort.
struct Arrival {
    std::uint64_t at_us;
    std::string bytes;
};

// The keys the program reads from what arrives, the host's way: the query's while it waits (the
// wait gives up at 100 ms), what it holds back then to the decoder, told to look for the rest of
// a reply; everything later straight to the decoder, as the input pump feeds it.
std::vector<int> keys_of(const std::vector<Arrival>& arrivals) {
    CapabilityQuery query(0);
    KeyDecoder decoder;
    decoder.listen_for_replies(&query);
    std::size_t next = 0;
    // Holds for a fence that never comes; the loop moves it earlier when the fence does arrive.
    // The time left for late replies counts from this moment, not from the last arrival.
    std::uint64_t ended = query.deadline_us();
    for (; next < arrivals.size() && !query.done(arrivals[next].at_us); ++next) {
        // The decoder is not advanced in this loop, so a gap during the wait runs out no Escape
        // timeout here: an ESC at 1,000 and an "x" at 70,000 still make Alt-x.
        give(decoder, arrivals[next].bytes, arrivals[next].at_us);
        if (query.done(arrivals[next].at_us)) ended = arrivals[next].at_us;
    }
    decoder.stop_listening(ended + CapabilityQuery::late_reply_limit_us);
    for (; next < arrivals.size(); ++next) {
        // Time moves on before the new bytes go in, so that timeouts which ran out in the gap take
        // effect first. An ESC from 99,000 is thus already key 27 when the "x" of 200,000 comes;
        // in the other order they could be read as Alt-x.
        decoder.advance(arrivals[next].at_us);
        give(decoder, arrivals[next].bytes, arrivals[next].at_us);
    }
    decoder.advance(60'000'000);
    return drain(decoder);
}

TEST(CapabilityQueryTest, TheRestOfAReplyCutOffByTheWaitIsDroppedWhenItComesLateAndTheKeysAfterItKept) {
    // What follows a cut decides its meaning. After ESC [ at the end of the wait, "?2026;2$y" is
    // the rest of a reply and dropped, while an "A" makes Up if it comes 25,000 later and a typed
    // letter if it comes 140,000 later. The rows also bound the late window: a tail's last byte at
    // 500,000 is still dropped, but digits at 700,000 are typed.
    const struct {
        const char* name;
        std::vector<Arrival> arrivals;
        std::vector<int> keys;
    } table[] = {
        {"DECRPM cut after its mode, the rest 200 ms after the wait, then typing",
         {{1'000, "\x1b[?2026;"}, {300'000, "1$y"}, {320'000, "ab"}},
         {'a', 'b'}},
        {"DA1 cut among its parameters, the rest and an arrow in one read",
         {{1'000, "a"}, {90'000, "\x1b[?64;1;2"}, {450'000, ";6;22c\x1b[A"}},
         {'a', 0, 72}},
        {"cut after ESC [", {{99'000, "\x1b["}, {250'000, "?2026;2$y"}, {260'000, "x"}}, {'x'}},
        {"OSC 4 cut after ESC ]", {{99'000, "\x1b]"}, {250'000, "4;0;rgb:0000/0000/0000\x1b\\q"}}, {'q'}},
        {"OSC 4 cut inside its ST: no Escape made of it",
         {{50'000, "\x1b]4;0;rgb:2e2e/3434/3636\x1b"}, {400'000, "\\q"}},
         {'q'}},
        {"the rest a byte at a time, slowly",
         {{1'000, "\x1b[?2026;"}, {200'000, "1"}, {350'000, "$"}, {500'000, "y"}, {550'000, "z"}},
         {'z'}},
        {"a letter typed where the rest never comes", {{1'000, "\x1b[?2026;"}, {200'000, "x"}}, {'x'}},
        {"Enter typed in a cut OSC", {{1'000, "\x1b]4;0;rgb:00"}, {200'000, "\r"}}, {13}},
        {"Enter typed in a cut OSC within the reply window: the reply dropped, not typed",
         {{99'000, "\x1b]4;0;rgb:00"}, {150'000, "\r"}},
         {13}},
        {"Escape pressed after a cut reply", {{1'000, "\x1b[?2026;"}, {200'000, "\x1b"}}, {27}},
        {"digits typed once the reply is no longer looked for", {{1'000, "\x1b[?2026;"}, {700'000, "12"}}, {'1', '2'}},
        {"an arrow split at the end of the wait, its rest within the Escape timeout",
         {{95'000, "\x1b["}, {120'000, "A"}},
         {0, 72}},
        {"the same, its rest past the Escape timeout: Alt-[ (no key) and a letter",
         {{60'000, "\x1b["}, {200'000, "A"}},
         {'A'}},
        // Within the wait a reply is held whole however long its gaps: none of it is typed.
        {"DA1 with a gap past the Escape timeout in it, within the wait",
         {{1'000, "\x1b[?64;1"}, {80'000, ";2c"}, {90'000, "z"}},
         {'z'}},
        {"Alt-x with the x past the Escape timeout, within the wait", {{1'000, "\x1b"}, {70'000, "x"}}, {0, 45}},
        {"a lone Escape at the end of the wait stays Escape, not held for a reply",
         {{99'000, "\x1b"}, {200'000, "x"}},
         {27, 'x'}},
    };
    // Only the keys are compared here; which capabilities were found plays no part, as most of
    // these replies end after the wait.
    for (const auto& c : table) EXPECT_EQ(keys_of(c.arrivals), c.keys) << c.name;
}

TEST(CapabilityQueryTest, PaletteModeOnlyWhereAnsweredOutsideMultiplexersInTerminalsKnownToRecolour) {
    // The values stand in the order answered, synchronized updates, palette query, so no_palette
    // below differs from this one in the last alone.
    TerminalCapabilities answered{true, true, true};
    TerminalCapabilities silent{};
    TerminalCapabilities no_palette{true, true, false};
    // Each identity names only the variables that matter and leaves the others at their defaults.
    // Palette mode needs all of it together: the palette reply, a terminal known to recolour well,
    // and no multiplexer. The two VTE rows that fail lack only the reply, and the tmux and screen
    // rows fail despite it.
    struct {
        const char* name;
        TerminalIdentity identity;
        TerminalCapabilities found;
        bool palette;
    } table[] = {
        {"VTE", {.term = "xterm-256color", .vte_version = "7006"}, answered, true},
        {"st", {.term = "st-256color"}, answered, true},
        {"VTE without the palette reply", {.term = "xterm-256color", .vte_version = "7006"}, no_palette, false},
        {"VTE answering nothing", {.term = "xterm-256color", .vte_version = "7006"}, silent, false},
        {"VTE's variables seen inside tmux",
         {.term = "tmux-256color", .tmux = "/tmp/t,1,0", .vte_version = "7006"},
         answered,
         false},
        // Its recolouring falls behind a fade of several entries at once.
        {"xterm", {.term = "xterm", .xterm_version = "XTerm(379)"}, answered, false},
        {"urxvt", {.term = "rxvt-unicode-256color"}, answered, false},
        // It answers the query, but a palette write changes nothing it shows.
        {"Konsole", {.term = "xterm-256color", .colorterm = "truecolor", .konsole_version = "221203"}, answered, false},
        {"inside screen", {.term = "screen", .vte_version = "7006"}, answered, false},
        {"an unknown terminal that answers", {.term = "xterm-256color"}, answered, false},
    };
    for (const auto& c : table) EXPECT_EQ(use_terminal_palette(c.found, c.identity), c.palette) << c.name;
    EXPECT_TRUE(use_synchronized_updates(silent)) << "a terminal that answers nothing is drawn as before";
    // Silence and a refusal are told apart: a terminal that never answered still gets synchronized
    // updates, but one that answered without support for the mode does not. The palette reply has
    // no say in it.
    EXPECT_FALSE(use_synchronized_updates(TerminalCapabilities{true, false, true}));
    EXPECT_TRUE(use_synchronized_updates(TerminalCapabilities{true, true, false}));
}

TEST(CapabilitiesTest, TheCursorIsAColouredUnderlineWhereTheTerminalTakesOsc12ElseAShapeThatShows) {
    // Synchronized updates are off here and the cursor colour is still expected in many rows, so
    // the one must not depend on the other.
    const TerminalCapabilities answered{true, false, true};
    const TerminalCapabilities silent{};
    constexpr CursorShape underline = CursorShape::underline;
    // Colour and shape are separate decisions: st gets the underline without the colour. An MLTERM
    // that is set but empty counts as not set, and inside tmux even a filled one is passed over,
    // since the multiplexer draws the cursor there.
    const struct {
        const char* name;
        TerminalIdentity identity;
        TerminalCapabilities found;
        bool cursor_colour;
        CursorShape shape;
    } table[] = {
        {"urxvt, whose cursor takes the foreground", {.term = "rxvt-unicode-256color"}, answered, true, underline},
        {"VTE", {.term = "xterm-256color", .vte_version = "7006"}, answered, true, underline},
        {"xterm", {.term = "xterm", .xterm_version = "XTerm(379)"}, answered, true, underline},
        // It answers no OSC 12 query, but its underline shows on the program's black.
        {"Konsole",
         {.term = "xterm-256color", .colorterm = "truecolor", .konsole_version = "221203"},
         answered,
         true,
         underline},
        {"st, without OSC 112", {.term = "st-256color"}, answered, false, underline},
        {"st by its short name", {.term = "st"}, answered, false, underline},
        {"a terminal that answers nothing", {.term = "xterm-256color"}, silent, false, underline},
        // It ignores OSC 12, and its underline does not show on the program's black.
        {"mlterm", {.term = "mlterm", .mlterm = "3.9.0"}, answered, false, CursorShape::block},
        {"mlterm answering nothing in time", {.term = "mlterm", .mlterm = "3.9.0"}, silent, false, CursorShape::block},
        {"mlterm told to say xterm",
         {.term = "xterm-256color", .mlterm = "3.9.0"},
         answered,
         false,
         CursorShape::block},
        {"mlterm's TERM alone", {.term = "mlterm-256color"}, answered, false, CursorShape::block},
        {"an empty MLTERM", {.term = "xterm-256color", .mlterm = ""}, answered, true, underline},
        // The multiplexer draws the cursor, whatever terminal it was started from.
        {"MLTERM seen inside tmux",
         {.term = "tmux-256color", .tmux = "/tmp/t,1,0", .mlterm = "3.9.0"},
         answered,
         true,
         underline},
        {"the Linux console, whose own cursor is an underline",
         {.term = "linux"},
         silent,
         false,
         CursorShape::terminal_own},
    };
    for (const auto& c : table) {
        EXPECT_EQ(use_cursor_colour(c.found, c.identity), c.cursor_colour) << c.name;
        // The shape is chosen from the identity alone, without the replies, so mlterm gets its
        // block even when it answers nothing in time.
        EXPECT_EQ(cursor_shape_for(c.identity), c.shape) << c.name;
    }
}

}  // namespace
}  // namespace telvo

namespace telvo {
namespace {

// The client's private form of the device attributes, with "=" in place of "?", ends the wait like
// the usual one and in addition tells whether the client is CTerm.
TEST(CapabilityQueryTest, CTermsDeviceAttributesAreTheFenceAndNameTheClient) {
    struct Row {
        const char* name;
        std::string bytes;
        bool answered, cterm;
        Keys keys;
    };
    // Any of these replies sets answered, but cterm needs the full list of numbers: the last row
    // lacks the 109 and is a fence and nothing more. The row with typed keys shows that the
    // letters before the reply and the Enter behind it survive.
    const Row rows[] = {
        {"SyncTERM's reply", "\x1b[=67;84;101;114;109;1;316c", true, true, {}},
        {"among keys", "ab\x1b[=67;84;101;114;109;1;316c\r", true, true, {'a', 'b', 13}},
        {"another client's private reply", "\x1b[=1;2c", true, false, {}},
        {"a VT's reply", "\x1b[?1;2c", true, false, {}},
        {"CTerm's name cut short", "\x1b[=67;84;101;114c", true, false, {}},
    };
    for (const Row& row : rows) {
        // Here 0 stands for the whole reply in one read, and the other values cut it in two, so
        // each row is tried at every position with the same results expected.
        for (std::size_t at = 0; at < row.bytes.size(); ++at) {
            const Outcome out = at == 0 ? run({row.bytes}) : run({row.bytes.substr(0, at), row.bytes.substr(at)});
            EXPECT_EQ(out.found.answered, row.answered) << row.name << " split at " << at;
            EXPECT_EQ(out.found.cterm, row.cterm) << row.name << " split at " << at;
            EXPECT_EQ(out.keys, row.keys) << row.name << " split at " << at;
        }
    }
    // The decoder takes the reply, arriving late, as no key.
    KeyDecoder decoder;
    // No query listens to this decoder, so it has to recognise the sequence by itself and swallow
    // it whole, digits and final letter included.
    const std::string late = "\x1b[=67;84;101;114;109;1;316c";
    decoder.feed(reinterpret_cast<const std::uint8_t*>(late.data()), late.size(), 0);
    // Time for any held Escape to run out; a decoder that had kept part of the reply back would
    // give it up as keys here.
    decoder.advance(1'000'000);
    EXPECT_FALSE(decoder.key_available());
}

}  // namespace
}  // namespace telvo
