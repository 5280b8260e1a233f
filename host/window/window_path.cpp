// The window's path: the environment's choice, or OpenGL's renderer asked in a grandchild.
#include "host/window/window_path.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/posix/clock.hpp"

namespace telvo {

namespace {

// Whether OpenGL here is drawn by a GPU: false where there is none, or where it is one of Mesa's
// software rasterisers. Needs SDL's video started.
bool opengl_has_gpu() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (probe == nullptr) return false;
    bool gpu = false;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe); context != nullptr) {
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned gl_renderer = 0x1F01;
        const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = get_string != nullptr ? reinterpret_cast<const char*>(get_string(gl_renderer)) : nullptr;
        gpu = name != nullptr && std::strstr(name, "llvmpipe") == nullptr && std::strstr(name, "softpipe") == nullptr &&
              std::strstr(name, "swrast") == nullptr;
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    return gpu;
}

}  // namespace

bool window_path_asked(WindowPath& path) {
    const char* asked = std::getenv("TELVO_WINDOW_PATH");
    path = WindowPath::renderer;
    if (asked != nullptr && std::strcmp(asked, "framebuffer") == 0) path = WindowPath::framebuffer;
    if (asked != nullptr && (std::strcmp(asked, "framebuffer") == 0 || std::strcmp(asked, "renderer") == 0))
        return true;
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    return driver != nullptr && *driver != '\0';
}

GpuQuestion::~GpuQuestion() {
    if (answer_fd_ >= 0) ::close(answer_fd_);
}

void GpuQuestion::ask() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() != 0) ::_exit(0);
        ::close(fds[0]);
        ask_here(fds[1]);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        return;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
    answer_fd_ = fds[0];
    asked_us_ = monotonic_clock_us();
}

bool GpuQuestion::gpu() {
    if (answer_fd_ < 0) return false;
    char answer = 0;
    for (;;) {
        const std::uint64_t now = monotonic_clock_us();
        if (now >= asked_us_ + answer_bound_us) break;
        pollfd readable{answer_fd_, POLLIN, 0};
        const int left_ms = static_cast<int>((asked_us_ + answer_bound_us - now + 999) / 1000);
        if (::poll(&readable, 1, left_ms) < 0 && errno == EINTR) continue;
        if (::read(answer_fd_, &answer, 1) < 0 && errno == EINTR) continue;
        break;
    }
    ::close(answer_fd_);
    answer_fd_ = -1;
    return answer == '1';
}

// In the grandchild: '1' or '0' on `fd`, then the end; SIGALRM ends it should SDL or OpenGL
// hang, soon after the asker has stopped waiting.
void GpuQuestion::ask_here(int fd) {
    ::signal(SIGALRM, SIG_DFL);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    ::alarm(static_cast<unsigned>(answer_bound_us / 1'000'000U) + 1U);
    // The question needs no session bus. Without one named, SDL's video would start one (for
    // the screen saver and the input method) while the asker starts its own, and the loser of
    // that race (dbus-launch) waits 3 s before it gives up.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const char answer = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && opengl_has_gpu() ? '1' : '0';
    [[maybe_unused]] const ssize_t n = ::write(fd, &answer, 1);
    ::_exit(0);  // nothing of this process's to tidy: its display connection goes with it
}

}  // namespace telvo
