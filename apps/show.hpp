// The pages shown full screen through the console, on whichever host it is bound to.
#pragma once

#include "apps/commands.hpp"
#include "console/host_side.hpp"

namespace telvo::apps {

// Binds the console to `host` and shows the first page; Left and PgUp go to the previous one,
// Right and PgDn to the next, Escape or q ends the process with `status`.
[[noreturn]] void show_pages(Host& host, const ShowList& list, int status);

}  // namespace telvo::apps
