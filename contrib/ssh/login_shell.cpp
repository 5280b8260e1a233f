// telvo-appgen-shell: the login shell of the SSH service's user.
//
// sshd runs a ForceCommand as `SHELL -c COMMAND`, and su, login and a console do the same with a
// command or none; whichever way the user arrives, this program runs the service's wrapper with
// the settings `telvo-appgen-ssh setup` wrote, and nothing else. Its arguments are never read, so
// no command, option or word the user gives reaches a shell or the wrapper. It is not listed in
// /etc/shells: chsh refuses it to everybody, and services that ask for a real shell turn the user
// away.
//
// The wrapper is found from this program's own place (the install's layout, fixed at build time)
// unless the build gives it an absolute path (the tests' copy).
#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string wrapper_path() {
    std::string wrapper = TELVO_SHELL_WRAPPER;
    if (wrapper.front() == '/') return wrapper;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/'));
    return folder + "/" + wrapper;
}

}  // namespace

int main() {
    const std::string wrapper = wrapper_path();
    if (!wrapper.empty()) {
        char name[] = "telvo-appgen-ssh";
        char option[] = "--settings";
        char settings[] = TELVO_SHELL_SETTINGS;
        char* arguments[] = {name, option, settings, nullptr};
        execv(wrapper.c_str(), arguments);
    }
    std::fprintf(stderr, "telvo-appgen-shell: cannot run %s: %s\n", wrapper.empty() ? "the wrapper" : wrapper.c_str(),
                 std::strerror(errno));
    return 1;
}
