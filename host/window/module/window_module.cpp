// The window module's entry (host/window_loader/window_loader.hpp), the one name it exports.
#include "host/window/window_host.hpp"

extern "C" telvo::Host* telvo_window_host_start(int interface, const telvo::WindowOptions* options) {
    if (interface != telvo::window_interface || options == nullptr) return nullptr;
    telvo::WindowHost* host = telvo::WindowHost::start(*options);
    host->set_idle_limit_us(options->idle_limit_us);
    return host;
}
