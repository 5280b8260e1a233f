// The keyboard side of the terminal host over a pseudo-terminal: a paste far beyond the
// read-ahead read at once with what does not fit dropped and counted, one up to it whole, the tick thread asking for keys while the main
// flow reads them, the keyboard watched once a tick in a paced loop's waits and throughout a long
// one, and the read-ahead's timing of an Escape whose sequence waits in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "console/keys.hpp"
#include "host/terminal/input_pump.hpp"
#include "host/terminal/terminal_host.hpp"
#include "host/terminal/terminal_probe.hpp"
#include "pty_pair.hpp"

namespace telvo {
namespace {

using testing::PtyPair;

const TerminalEnvironment xterm{"xterm-256color", "truecolor", nullptr};

struct BlankScreen {
    Cell cells[screen_cells];
    ColourTriple palette[palette_entries] = {};
    BlankScreen() {
        for (Cell& cell : cells) cell = Cell{0x20, 0x07};
    }
    Frame frame() const { return Frame{cells, palette, 1, 1, false}; }
};

// The byte at `index` of a paste of printable text that never repeats within 95 bytes.
char paste_byte(std::size_t index) { return static_cast<char>(' ' + index % 95); }

// Types `count` bytes of paste_byte into the terminal from a thread of its own, counting them.
class Typist {
public:
    Typist(const PtyPair& pty, std::size_t count)
        : thread_([this, &pty, count] {
              std::string chunk;
              for (std::size_t at = 0; at < count; at += chunk.size()) {
                  chunk.clear();
                  for (std::size_t i = at; i < at + 4096 && i < count; ++i) chunk += paste_byte(i);
                  pty.type(chunk);
                  typed_.store(at + chunk.size());
              }
          }) {}
    ~Typist() { thread_.join(); }
    std::size_t typed() const { return typed_.load(); }

    // Calls `pump` until at least `count` bytes have gone into the terminal; false when the
    // terminal has held the typist back before that for a minute.
    template <typename Pump>
    bool wait_typed(std::size_t count, Pump pump) const {
        const std::uint64_t give_up_us = monotonic_clock_us() + 60'000'000;
        while (typed() < count && monotonic_clock_us() < give_up_us) {
            pump();
            std::this_thread::yield();
        }
        return typed() >= count;
    }

private:
    std::atomic<std::size_t> typed_{0};
    std::thread thread_;
};

TEST(InputPumpTest, APasteFarBeyondTheReadAheadIsReadAtOnceAndWhatDoesNotFitIsDroppedAndCounted) {
    constexpr std::size_t paste_bytes = 2 << 20;
    PtyPair pty;
    termios raw = pty.mode();
    ::cfmakeraw(&raw);
    pty.set_mode(raw);
    InputPump pump(pty.terminal(), 50'000, monotonic_clock_us);
    {
        const Typist typist(pty, paste_bytes);
        // No key is taken while the paste comes: the pump still reads it all, so the terminal's
        // own queue never fills in front of what is typed after it.
        EXPECT_TRUE(typist.wait_typed(paste_bytes, [&] { pump.pump(); }))
            << "the paste stalled at " << typist.typed() << " bytes";
    }
    const std::uint64_t give_up_us = monotonic_clock_us() + 60'000'000;
    std::size_t read = 0;
    std::size_t wrong = 0;
    while (read + pump.dropped_bytes() < paste_bytes && monotonic_clock_us() < give_up_us) {
        pump.pump();
        for (KeyDecoder& decoder = pump.decoder(); decoder.key_available(); ++read)
            if (static_cast<char>(decoder.pop_key()) != paste_byte(read)) ++wrong;
    }
    EXPECT_EQ(read + pump.dropped_bytes(), paste_bytes) << "every byte is either a key or counted as dropped";
    EXPECT_GE(read, InputPump::read_ahead_capacity) << "the read-ahead was filled before anything was dropped";
    EXPECT_LE(read, InputPump::read_ahead_capacity + KeyDecoder::queue_capacity + 64 * 1024);
    EXPECT_EQ(wrong, 0U) << "the keys kept are the paste's start, in order";
}

TEST(TerminalHostPasteTest, APasteAsLargeAsTheReadAheadReachesReadKeyWholeAndInOrder) {
    // A paste into a form lands whole up to the read-ahead's size, taken through the host's own
    // waits while the keys are read one by one.
    constexpr std::size_t paste_bytes = InputPump::read_ahead_capacity;
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), xterm, monotonic_clock_us);
    ASSERT_TRUE(host.take());
    const BlankScreen screen;
    host.present(screen.frame());
    pty.read_until("\x1b[?2026l");
    std::size_t wrong = 0;
    std::size_t first_wrong = 0;
    {
        const Typist typist(pty, paste_bytes);
        EXPECT_TRUE(typist.wait_typed(paste_bytes, [&] { host.key_available(); }))
            << "the paste stalled at " << typist.typed() << " bytes";
        for (std::size_t i = 0; i < paste_bytes; ++i) {
            const auto key = static_cast<char>(host.read_key(screen.frame()));
            if (key != paste_byte(i) && wrong++ == 0) first_wrong = i;
        }
    }
    EXPECT_EQ(wrong, 0U) << "first wrong key at " << first_wrong;
    EXPECT_EQ(TerminalProbe::dropped_input_bytes(host), 0U);
    EXPECT_FALSE(host.key_available()) << "no key beyond the paste";
    EXPECT_EQ(pty.read_available(), "") << "an unchanged frame sends nothing while keys are read";
}

std::atomic<TerminalHost*> ticking_host{nullptr};
std::atomic<int> ticks{0};
std::atomic<int> ticks_seeing_keys{0};
void tick_asking_for_keys() {
    if (ticking_host.load()->key_available()) ticks_seeing_keys.fetch_add(1);
    ticks.fetch_add(1);
}

TEST(TerminalHostTickTest, TheTickAsksForKeysWhileTheMainFlowReadsThemAndTakesNone) {
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), xterm, monotonic_clock_us);
    ASSERT_TRUE(host.take());
    const BlankScreen screen;
    ticking_host.store(&host);
    ticks.store(0);
    host.start_tick(tick_asking_for_keys);

    // The typist keeps a few keys ahead of the reader, one write per key.
    std::atomic<bool> stop_typing{false};
    std::atomic<std::size_t> typed{0};
    std::atomic<std::size_t> read{0};
    std::thread typist([&] {
        for (std::size_t i = 0; !stop_typing.load(); ++i) {
            while (i >= read.load() + 16 && !stop_typing.load()) std::this_thread::yield();
            pty.type(std::string(1, paste_byte(i)));
            typed.store(i + 1);
        }
    });
    std::size_t wrong = 0;
    for (; ticks.load() < 6 && read.load() < 50'000'000; read.fetch_add(1))
        if (static_cast<char>(host.read_key(screen.frame())) != paste_byte(read.load())) ++wrong;
    stop_typing.store(true);
    typist.join();
    host.stop_tick();
    const int ticks_at_stop = ticks.load();
    for (; read.load() < typed.load(); read.fetch_add(1))
        if (static_cast<char>(host.read_key(screen.frame())) != paste_byte(read.load())) ++wrong;
    EXPECT_GE(ticks_at_stop, 6) << "the tick did not run while keys were read";
    EXPECT_EQ(wrong, 0U) << "keys lost or out of order, " << read.load() << " read";
    EXPECT_FALSE(host.key_available());
    EXPECT_EQ(ticks.load(), ticks_at_stop) << "no tick after stop_tick";
    ticking_host.store(nullptr);
}

std::atomic<pid_t> tick_thread_id{0};
std::atomic<int> ticks_off_main{0};
void tick_on_which_thread() {
    if (::gettid() != tick_thread_id.load()) ticks_off_main.fetch_add(1);
    tick_asking_for_keys();
}

TEST(TerminalHostTickTest, TheWaitsOfAPacedLoopRunTheTicksThemselvesAndTheKeyStaysWaiting) {
    // A pulse-like loop of 14 ms frames: each tick falls in a wait, which runs it on the main
    // flow; the tick sees the key typed and leaves it for read_key.
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), xterm, monotonic_clock_us);
    ASSERT_TRUE(host.take());
    const BlankScreen screen;
    ticking_host.store(&host);
    ticks.store(0);
    ticks_seeing_keys.store(0);
    ticks_off_main.store(0);
    tick_thread_id.store(::gettid());
    host.start_tick(tick_on_which_thread);
    pty.type("k");
    std::uint64_t deadline = host.now_us();
    while (ticks.load() < 8) {
        deadline += 14'286;
        host.sleep_until_us(deadline, screen.frame());
    }
    host.stop_tick();
    EXPECT_EQ(ticks_off_main.load(), 0) << "ticks run by the thread while the main flow waited";
    EXPECT_GE(ticks_seeing_keys.load(), 7) << "the key typed before the ticks was not seen by them";
    EXPECT_EQ(host.read_key(screen.frame()), 'k') << "the tick took the key";
    EXPECT_FALSE(host.key_available());
    ticking_host.store(nullptr);
}

TEST(TerminalHostWaitTest, AKeyIsReadWithinATickInAPacedLoopAndAtOnceInALongWait) {
    // The waits of a paced loop watch the keyboard once a tick rather than every frame; a long
    // wait watches it throughout. The keys are looked for in the decoder, where the waits' reads
    // leave them.
    PtyPair pty;
    TerminalHost host(pty.terminal(), pty.terminal(), xterm, monotonic_clock_us);
    ASSERT_TRUE(host.take());
    const BlankScreen screen;
    constexpr std::uint64_t frame_us = 14'286;
    const std::uint64_t tick_us = tick_offset_ns(1) / 1000;
    std::uint64_t deadline = host.now_us();
    for (int frame = 0; frame < 8; ++frame) host.sleep_until_us(deadline += frame_us, screen.frame());
    pty.type("a");
    const std::uint64_t typed_us = monotonic_clock_us();
    std::uint64_t seen_us = 0;
    for (int frame = 0; frame < 70 && seen_us == 0; ++frame) {
        host.sleep_until_us(deadline += frame_us, screen.frame());
        if (TerminalProbe::keys_queued(host) == 1) seen_us = monotonic_clock_us();
    }
    ASSERT_NE(seen_us, 0U) << "a key typed in a paced loop was not read in a second";
    // Within a tick and a frame, with frames to spare for a loaded machine.
    EXPECT_LE(seen_us - typed_us, tick_us + 6 * frame_us) << "read " << seen_us - typed_us << " us after it was typed";
    EXPECT_EQ(host.read_key(screen.frame()), 'a');

    std::atomic<std::uint64_t> long_seen_us{0};
    std::uint64_t long_typed_us = 0;
    std::thread typist([&] {
        ::usleep(100'000);
        long_typed_us = monotonic_clock_us();
        pty.type("b");
        while (TerminalProbe::keys_queued(host) == 0 && monotonic_clock_us() < long_typed_us + 2'000'000)
            ::usleep(1000);
        long_seen_us.store(monotonic_clock_us());
    });
    host.sleep_until_us(host.now_us() + 1'000'000, screen.frame());
    typist.join();
    // At once, not at the wait's end 900 ms later (a quarter of a second for a loaded machine).
    EXPECT_LE(long_seen_us.load() - long_typed_us, 250'000U)
        << "a long wait read a key " << long_seen_us.load() - long_typed_us << " us after it was typed";
    EXPECT_EQ(host.read_key(screen.frame()), 'b');
}

// --- the read-ahead's clock --------------------------------------------------------------------

std::atomic<std::uint64_t> fake_now_us{0};
std::uint64_t fake_clock() { return fake_now_us.load(); }

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write(std::string_view bytes) const {
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

std::string keys_of(KeyDecoder& decoder) {
    std::string keys;
    while (decoder.key_available()) keys += static_cast<char>(decoder.pop_key());
    return keys;
}

TEST(InputPumpTest, AnEscapeWhoseSequenceWaitsInTheReadAheadIsNotTimedOut) {
    // The decoder's queue fills up part way into Escapes followed at once by ESC [ A (Up): an
    // Escape is pending in the decoder and "[A" waits in the read-ahead for room. Taking the keys
    // much later must still give what the bytes give when decoded together, since "[A" came with
    // its Escape.
    const std::string escapes = "\x1b\x1b\x1b[A";
    KeyDecoder together(50'000);
    ASSERT_EQ(together.feed(reinterpret_cast<const std::uint8_t*>(escapes.data()), escapes.size(), 1'000'000),
              escapes.size());
    together.advance(2'000'000);
    const std::string expected_tail = keys_of(together);

    fake_now_us.store(1'000'000);
    const Pipe keyboard;
    InputPump pump(keyboard.fds[0], 50'000, fake_clock);
    const std::size_t before = KeyDecoder::queue_capacity - KeyDecoder::owed_keys_limit - 1;
    keyboard.write(std::string(before, 'a') + escapes);
    EXPECT_EQ(pump.pump(), InputPump::Result::read_some);
    ASSERT_NE(pump.decoder().deadline_us(), 0U) << "the queue filled before an Escape was pending: no case";
    ASSERT_LT(pump.decoder().space_bytes(), 2U) << "the rest of the sequence did not wait: no case";

    fake_now_us.store(2'000'000);
    EXPECT_EQ(pump.pump(), InputPump::Result::nothing_read);
    std::string keys = keys_of(pump.decoder());
    pump.pump();
    keys += keys_of(pump.decoder());
    ASSERT_EQ(keys.size(), before + expected_tail.size());
    EXPECT_EQ(keys.substr(before), expected_tail) << "the keys after the paste";
}

TEST(InputPumpTest, AnEscapeAloneBecomesAKeyOnceItsTimeHasRunOut) {
    fake_now_us.store(1'000'000);
    const Pipe keyboard;
    InputPump pump(keyboard.fds[0], 50'000, fake_clock);
    keyboard.write("\x1b");
    pump.pump();
    EXPECT_FALSE(pump.decoder().key_available());
    fake_now_us.store(1'049'999);
    pump.pump();
    EXPECT_FALSE(pump.decoder().key_available()) << "before the timeout";
    fake_now_us.store(1'050'000);
    pump.pump();
    EXPECT_EQ(keys_of(pump.decoder()), "\x1b");
}

TEST(InputPumpTest, AHangUpIsReportedOnceAndNothingMoreIsRead) {
    fake_now_us.store(1'000'000);
    Pipe keyboard;
    InputPump pump(keyboard.fds[0], 50'000, fake_clock);
    keyboard.write("xy");
    ::close(keyboard.fds[1]);
    keyboard.fds[1] = -1;
    EXPECT_EQ(pump.pump(), InputPump::Result::hung_up);
    EXPECT_TRUE(pump.hung_up());
    EXPECT_EQ(keys_of(pump.decoder()), "xy");
    EXPECT_EQ(pump.pump(), InputPump::Result::nothing_read);
}

}  // namespace
}  // namespace telvo
