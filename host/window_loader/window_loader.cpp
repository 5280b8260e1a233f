// The window host's loader: see window_loader.hpp.
#include "host/window_loader/window_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace telvo {

namespace {

constexpr char module_file[] = "telvo-window.so";

// The folder of the running program, from /proc/self/exe (links resolved), with its "/".
std::string program_folder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return "";
    slash[1] = '\0';
    return path;
}

}  // namespace

Host* load_window_host(const WindowOptions& options, std::string& error) {
    const std::string folder = program_folder();
    // Where the package puts it, from the program's folder (bin/../lib/telvo-appgen/); else, in the
    // build tree, in the program's own folder. With neither, the message names the first.
    const std::string installed =
        std::filesystem::path(folder + TELVO_WINDOW_MODULE_FROM_PROGRAM + "/" + module_file).lexically_normal().string();
    const std::string built = folder + module_file;
    if (::access(installed.c_str(), F_OK) != 0 && ::access(built.c_str(), F_OK) != 0) {
        error = "the window is not installed: no " + installed + " (the package telvo-appgen-window brings it)";
        return nullptr;
    }
    const std::string& path = ::access(installed.c_str(), F_OK) == 0 ? installed : built;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = ::dlerror();
        error = std::string("the window cannot be loaded: ") + (why != nullptr ? why : path.c_str());
        return nullptr;
    }
    const auto entry = reinterpret_cast<WindowEntry>(::dlsym(module, window_entry_name));
    char why[512] = {};
    Host* host = entry != nullptr ? entry(window_interface, &options, why, sizeof why) : nullptr;
    if (host == nullptr) {
        // A module of this program says why it opened no window; any other is not this one's.
        error = why[0] != '\0' ? std::string(why) : path + " is not this program's window";
        return nullptr;
    }
    return host;  // the module stays loaded to the end
}

}  // namespace telvo
