// The window module's entry (host/window_loader/window_loader.hpp), the one name it exports.
#include <cstdio>
#include <string>

#include "host/window/window_host.hpp"

// Opens the window and returns its host, a static object the caller must not delete; a mismatched
// interface or bad argument returns null with the error buffer untouched.
extern "C" telvo::Host* telvo_window_host_start(int interface, const telvo::WindowOptions* options, char* error,
                                                 std::size_t error_capacity) {
    if (interface != telvo::window_interface || options == nullptr || error == nullptr || error_capacity == 0)
        return nullptr;
    std::string why;
    telvo::WindowHost* host = telvo::WindowHost::start(*options, why);
    if (host == nullptr) {
        // A reason longer than the buffer is cut but still zero-terminated, since the capacity is
        // at least 1 here.
        std::snprintf(error, error_capacity, "%s", why.c_str());
        return nullptr;
    }
    host->set_idle_limit_us(options->idle_limit_us);
    return host;
}
