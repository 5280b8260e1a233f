// The application file made from typed answers: the role's page put together as the screen
// program shows it while its form is open, the answers typed into the fields by the field editor
// itself, and the file written by the screen program's own writer. The host it runs on shows
// nothing; its files are the front end's (the current directory for --plain, the page's memory
// for the web page's form).
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/roles.hpp"
#include "console/host_side.hpp"
#include "plain/plain.hpp"

namespace telvo::plain {

// The seven roles that have a form (Exit is leaving), and the caption each has after its name.
inline constexpr int form_roles = exit_role;
inline constexpr const char* role_caption_second = "Application";
// The most fields a form has.
inline constexpr int most_fields = 48;

// A host with no display: the keys it gives are the ones queued for the form walk, and its clock
// moves only when it is waited on. Its files are a subclass's.
class TypedPageHost : public Host {
public:
    void present(const Frame&) final {}
    bool key_available() final { return next_ < count_; }
    std::uint8_t read_key(const Frame&) final;
    std::uint64_t now_us() final { return now_us_; }
    void sleep_until_us(std::uint64_t deadline_us, const Frame&) final {
        if (deadline_us > now_us_) now_us_ = deadline_us;
    }
    void start_tick(TickHook) final {}
    void stop_tick() final {}

    void clear_keys() { count_ = next_ = 0; }
    void queue(std::uint8_t key) {
        if (count_ < sizeof keys_) keys_[count_++] = key;
    }

private:
    // Every field of the longest form full, each with its Enter, and the answer to the question.
    std::uint8_t keys_[most_fields * 81 + 1] = {};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    std::uint64_t now_us_ = 0;
};

// Writes the application of `role` with `count` answers that fit their fields, in field list
// order, on the console bound to `host`; false when the file could not be written.
bool type_application(TypedPageHost& host, RoleIndex role, const Answer* answers, int count);

}  // namespace telvo::plain
