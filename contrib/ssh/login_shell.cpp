// telvo-appgen-shell: the login shell of the SSH service's user.
//
// sshd runs a ForceCommand as `SHELL -c COMMAND`, and su, login and a console do the same with a
// command or none; whichever way the user arrives, this program runs the service's wrapper with
// the settings `telvo-appgen-ssh setup` wrote, and nothing else. Its arguments are never read, so
// no command, option or word the user gives reaches a shell or the wrapper. It is not listed in
// /etc/shells: chsh refuses it to everybody, and services that ask for a real shell turn the user
// away.
//
// The wrapper and the settings are found from this program's own place when the build gives them
// as paths from its folder: the install's layout for the wrapper, fixed at build time, and for the
// tests' copy both, so that the tests can set it up with the wrapper and the settings in any
// folder. An absolute path is taken as it is.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <limits.h>
#include <unistd.h>

#ifndef TELVO_SHELL_WRAPPER
#error "TELVO_SHELL_WRAPPER: the wrapper's path, absolute or from this program's folder"
#endif
#ifndef TELVO_SHELL_SETTINGS
#define TELVO_SHELL_SETTINGS "/etc/telvo-appgen/ssh.conf"
#endif

namespace {

// PATH as it is when absolute; else from this program's folder (links resolved). Empty when
// that folder cannot be known.
std::string from_here(const std::string& path) {
    if (path.front() == '/') return path;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/'));
    return std::filesystem::path(folder + "/" + path).lexically_normal().string();
}

}  // namespace

int main() {
    const std::string wrapper = from_here(TELVO_SHELL_WRAPPER);
    std::string settings = from_here(TELVO_SHELL_SETTINGS);
    if (!wrapper.empty() && !settings.empty()) {
        char name[] = "telvo-appgen-ssh";
        char option[] = "--settings";
        char* arguments[] = {name, option, settings.data(), nullptr};
        execv(wrapper.c_str(), arguments);
    }
    std::fprintf(stderr, "telvo-appgen-shell: cannot run %s: %s\n", wrapper.empty() ? "the wrapper" : wrapper.c_str(),
                 std::strerror(errno));
    return 1;
}
