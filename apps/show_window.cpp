// The one place where telvo-apps opens the VGA window.
#include "apps/show.hpp"
#include "host/window/window_host.hpp"

namespace telvo::apps {

const bool window_built = true;

int show_in_window(const ShowList& list, int status) { show_pages(*WindowHost::start(WindowOptions{}), list, status); }

}  // namespace telvo::apps
