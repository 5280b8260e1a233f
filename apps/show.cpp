// show: the pages full screen on the terminal (or in the VGA window), or as ANSI art or plain
// text where standard output is not a terminal.
#include "apps/show.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "apps/catalogue.hpp"
#include "apps/pictures.hpp"
#include "apps/text_formats.hpp"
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
        std::fprintf(stderr, "%s: %s\n", program_name, refusal);
        std::exit(status_usage);
    }
    const TerminalStart started = TerminalHost::start(std::nullopt);
    if (started.host == nullptr) {
        std::fprintf(stderr, "%s: %s\n", program_name, started.error.c_str());
        std::exit(status_usage);
    }
    show_pages(*started.host, list, status);
}

int show_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
    ShowList list;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        ShownApplication shown{found.role, {}};
        std::memcpy(shown.bytes.data(), found.bytes, application_bytes);
        list.push_back(shown);
    });
    const int status = catalogue.refused() ? status_refused : status_ok;
    if (list.empty()) return status;
    if (arguments.window) return show_in_window(list, status);
    if (!arguments.plain && ::isatty(STDOUT_FILENO) != 0) show_on_terminal(list, status);
    std::string out;
    for (const ShownApplication& shown : list) {
        Cell page[screen_cells];
        compose_page(shown.role, shown.bytes.data(), page);
        out += arguments.plain ? plain_text(page) : ansi_text(page);
    }
    if (!write_all(stdout, out) || std::fflush(stdout) != 0) return status_refused;
    return status;
}

}  // namespace telvo::apps
