// The page the plain conversation saves: the console bound to a host that shows nothing, the
// role's page put together as the screen program shows it while its form is open, the answers
// typed into the fields by the field editor itself, and the file written by the screen
// program's own writer.
#include <cstdint>
#include <cstdlib>

#include "assets/images.hpp"
#include "assets/roles.hpp"
#include "console/console.hpp"
#include "console/host_side.hpp"
#include "console/keys.hpp"
#include "forms/forms.hpp"
#include "host/posix/clock.hpp"
#include "host/posix/posix_files.hpp"
#include "plain/page.hpp"

namespace telvo::plain {

namespace {

// A host with no display: the keys it gives are the ones queued for the form walk; the files are
// the POSIX ones, in the current directory.
class KeyedHost final : public PosixFileHost {
public:
    void present(const Frame&) override {}
    bool key_available() override { return next_ < count_; }
    std::uint8_t read_key(const Frame&) override {
        // The walk asks for no key past the queue; Escape would leave it without saving.
        return next_ < count_ ? keys_[next_++] : keys::escape;
    }
    std::uint64_t now_us() override { return monotonic_clock_us(); }
    void sleep_until_us(std::uint64_t, const Frame&) override {}
    void start_tick(TickHook) override {}
    void stop_tick() override {}
    [[noreturn]] void end_process(int status, const Frame&) override { std::exit(status); }

    void clear_keys() { count_ = next_ = 0; }
    void queue(std::uint8_t key) {
        if (count_ < sizeof keys_) keys_[count_++] = key;
    }

private:
    // Every field of the longest form full, each with its Enter, and the answer to the question.
    std::uint8_t keys_[48 * 81 + 1] = {};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

KeyedHost host;

// The page while the role's form is open, as the screen program leaves it once the form has slid
// in: the role's title on a blank band, the blank prompt row, the form on rows 14-24 and, on row
// 25, the main frame's first row, which the slide pushes down there.
void show_page(RoleIndex role) {
    set_text_colour(7);
    clear_screen();
    const TitleRect rect = title_rect(role);
    put_cells(rect.left, rect.top, rect.right, rect.bottom, role_table[role].title_image->cells);
    put_cells(1, 25, 80, 25, main_frame.cells);
    put_cells(1, 14, 80, 24, role_table[role].form_image->cells);
}

}  // namespace

void bind_console() {
    posix_ignore_write_signals();
    console_init(host);
}

bool save_application(RoleIndex role, const Answer* answers, int count) {
    show_page(role);
    host.clear_keys();
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < answers[i].length; ++c) host.queue(answers[i].text[c]);
        host.queue(keys::enter);
    }
    host.queue('y');
    if (run_form(role_table[role].field_list) != field_next) return false;
    return write_application_file(role);
}

}  // namespace telvo::plain
