// A test's hold on the saves of the program it is preloaded into (LD_PRELOAD): with
// TELVO_HOLD_FSYNC=PREFIX set, each fsync() creates PREFIX.held and waits until PREFIX.release
// exists before it syncs, so that a test can act while a save is being made durable.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (const char* prefix = std::getenv("TELVO_HOLD_FSYNC"); prefix != nullptr && *prefix != '\0') {
        const std::string held = std::string(prefix) + ".held";
        const std::string release = std::string(prefix) + ".release";
        const int marker = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0) ::close(marker);
        while (::access(release.c_str(), F_OK) != 0) ::usleep(10'000);
    }
    return real(fd);
}
