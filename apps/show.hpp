// The pages shown full screen through the console, on whichever host it is bound to.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "apps/commands.hpp"
#include "console/host_side.hpp"

namespace telvo::apps {

// What the host where the pages are shown does beside them: `page_shown` names page n (of the
// list) where the host can (the terminal's title), and a key is dropped while `keys_dropped`
// says so (the terminal too small to show the page, its notice in place of it).
struct ShowHooks {
    std::function<void(std::size_t)> page_shown;
    std::function<bool()> keys_dropped;
};

// "telvo-apps: spool/x/Ab-Artist.app (3 of 12)": what names page n of the list.
std::string page_title(const ShowList& list, std::size_t n);

// Binds the console to `host` and shows the first page; Left and PgUp go to the previous one,
// Right and PgDn to the next, Escape or q ends the process with `status`.
[[noreturn]] void show_pages(Host& host, const ShowList& list, int status, const ShowHooks& hooks = {});

}  // namespace telvo::apps
