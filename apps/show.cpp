// show: the pages full screen on the terminal (or in the VGA window), or as ANSI art or plain
// text where standard output is not a terminal.
#include "apps/show.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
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

std::string page_title(const ShowList& list, std::size_t n) {
    return std::string(program_name) + ": " + shown_path(list[n].path) + " (" + std::to_string(n + 1) + " of " +
           std::to_string(list.size()) + ")";
}

void show_pages(Host& host, const ShowList& list, int status, const ShowHooks& hooks) {
    console_init(host);
    set_cursor_shape(cursor_none);
    std::size_t shown = 0;
    std::size_t named = list.size();
    Cell page[screen_cells];
    for (;;) {
        if (named != shown && hooks.page_shown) hooks.page_shown(shown);
        named = shown;
        compose_page(list[shown].role, list[shown].bytes.data(), page);
        put_cells(1, 1, screen_columns, screen_rows, page);
        const std::uint8_t key = read_key();
        // Keys typed while the page cannot be seen do nothing (nor does the rest of an extended
        // key).
        const bool dropped = hooks.keys_dropped && hooks.keys_dropped();
        if (dropped) {
            if (key == keys::extended) read_key();
            continue;
        }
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
    TerminalHost& host = *started.host;
    host.set_program_name(program_name);
    ShowHooks hooks;
    hooks.page_shown = [&](std::size_t n) { host.set_title(page_title(list, n)); };
    hooks.keys_dropped = [&] { return host.too_small(); };
    show_pages(host, list, status, hooks);
}

int show_command(const Arguments& arguments) {
    Catalogue catalogue(program_name);
    catalogue.set_filter(arguments.filter);
    ShowList list;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        ShownApplication shown{found.path, found.role, found.saved, found.saved_ns, {}};
        std::memcpy(shown.bytes.data(), found.bytes, application_bytes);
        list.push_back(std::move(shown));
    });
    std::stable_sort(list.begin(), list.end(), [&](const ShownApplication& a, const ShownApplication& b) {
        return sorts_before(arguments.sort, a, b);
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
