// How the window draws, chosen when it opens: through an SDL renderer where OpenGL has a GPU,
// else into the window's own surface (the framebuffer path), which is many times cheaper than
// OpenGL drawn by the CPU (Mesa's llvmpipe, softpipe, swrast).
#pragma once

#include <cstdint>

namespace telvo {

enum class WindowPath { renderer, framebuffer };

// TELVO_WINDOW_PATH=renderer or =framebuffer chooses; so does a renderer named in
// SDL_RENDER_DRIVER (the software one draws into the surface, as the framebuffer path does).
// Otherwise false: the renderer where OpenGL has a GPU, which GpuQuestion finds out.
bool window_path_asked(WindowPath& path);

// Whether OpenGL here has a GPU, found out in a process of its own, so that OpenGL's libraries
// never enter this one (Mesa's llvmpipe alone maps some 60 MiB and starts a thread for each
// CPU), and answered while this process opens its window. Asked before this process starts
// SDL's video, while it has no thread of the host's yet: the child makes a display connection
// of its own, and the grandchild that asks leaves nothing to reap. No answer within 3 s of the
// asking is taken for no GPU.
class GpuQuestion {
public:
    GpuQuestion() = default;
    GpuQuestion(const GpuQuestion&) = delete;
    GpuQuestion& operator=(const GpuQuestion&) = delete;
    ~GpuQuestion();

    void ask();
    bool asked() const { return answer_fd_ >= 0; }
    // The answer, waited for up to the bound; asked() is false after.
    bool gpu();

private:
    static constexpr std::uint64_t answer_bound_us = 3'000'000;
    [[noreturn]] static void ask_here(int fd);
    int answer_fd_ = -1;
    std::uint64_t asked_us_ = 0;
};

}  // namespace telvo
