// The window's keys, as the terminal host gives them (console/keys.hpp): extended keys as 0 and
// the PC scan code, text through SDL's text input from UTF-8 to code page 437.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "console/host_side.hpp"
#include "console/keys.hpp"

namespace telvo {

// The values read_key gives, in order: the main flow fills it from SDL's events, the tick thread
// asks whether it holds one. Every key pushed is a key for the idle limit.
class KeyQueue {
public:
    void push_key(std::uint8_t value);
    void push_extended(std::uint8_t scan_code);
    bool pop(std::uint8_t& value);
    bool available();
    void clear();
    void set_idle_limit_us(std::uint64_t limit_us);
    // The idle limit's deadline bounding a wait until `until_us` (0: none); `passed` when it
    // has gone by.
    std::uint64_t idle_bound(std::uint64_t until_us, bool& passed);

private:
    static constexpr std::size_t capacity = 4096;
    std::mutex mutex_;
    std::uint8_t ring_[capacity] = {};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    SessionLimits limits_;
};

// SDL's key presses and text input to the queue, on the main flow.
class KeyTranslator {
public:
    explicit KeyTranslator(KeyQueue& queue) : queue_(queue) {}

    // The three keys the window keeps for itself, which give no value.
    enum class HostKey { none, fullscreen, picture, cancel };  // Alt-Enter, Ctrl-F5, Ctrl-C
    HostKey key_down(const SDL_KeyboardEvent& key);
    void text_input(const char* utf8);
    // After the events queued have been taken.
    void end_of_events();

private:
    KeyQueue& queue_;
    bool text_is_a_combination_ = false;  // the last key pressed had Ctrl or the left Alt
    // The right Alt with a printable key is Alt with it where no text follows, and AltGr (its
    // text, which SDL queues right behind the press) where text does: the code waits for the
    // next event to tell, and end_of_events gives it at the end of what is queued.
    std::uint8_t right_alt_code_ = 0;
};

}  // namespace telvo
