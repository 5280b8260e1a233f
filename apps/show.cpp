#include "apps/show.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/console.hpp"
#include "console/keys.hpp"
#include "host/terminal/terminal_checks.hpp"
#include "host/terminal/terminal_host.hpp"

namespace telvo::apps {

void show_pages(Host& host, const ShowList& list, int status) {
    console_init(host);
    set_cursor_shape(cursor_none);
    std::size_t shown = 0;
    Cell page[screen_cells];
    for (;;) {
        compose_page(list[shown].role, list[shown].bytes.data(), page);
        put_cells(1, 1, screen_columns, screen_rows, page);
        const std::uint8_t key = read_key();
        if (key == keys::escape || key == 'q' || key == 'Q') break;
        if (key != keys::extended) continue;
        const std::uint8_t scan = read_key();
        if ((scan == keys::scan_left || scan == keys::scan_page_up) && shown > 0) --shown;
        if ((scan == keys::scan_right || scan == keys::scan_page_down) && shown + 1 < list.size()) ++shown;
    }
    // Nothing of the page is left behind on the shell's screen.
    clear_screen();
    end_process(status);
}

void show_on_terminal(const ShowList& list, int status) {
    // What rules the terminal out is said in one line before it is taken, as the program does.
    const char* locale_name = std::setlocale(LC_CTYPE, "");
    char refusal_text[160];
    if (const char* refusal =
            terminal_refusal(std::getenv("TERM"), locale_name, nl_langinfo(CODESET), refusal_text, sizeof refusal_text);
        refusal != nullptr) {
        std::fprintf(stderr, "telvo-apps: %s\n", refusal);
        std::exit(status_usage);
    }
    const TerminalStart started = TerminalHost::start(std::nullopt);
    if (started.host == nullptr) {
        std::fprintf(stderr, "telvo-apps: %s\n", started.error.c_str());
        std::exit(status_usage);
    }
    show_pages(*started.host, list, status);
}

}  // namespace telvo::apps
