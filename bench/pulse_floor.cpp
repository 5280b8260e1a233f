// The floor of a pulse frame's cost: what any program showing the pulse must spend at the least,
// a wait for a 70 Hz timer and one write of the frame's bytes to its terminal. It writes the
// frames of the file named by TELVO_PULSE_FLOOR_FRAMES (each a 4-byte length in host order, then
// the bytes), one a period, in a loop, until it is ended. The bench takes the frames from the
// program's own output, so both write the same bytes to the same kind of terminal.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

int main() {
    const char* path = std::getenv("TELVO_PULSE_FLOOR_FRAMES");
    if (path == nullptr) {
        std::fprintf(stderr, "telvo-pulse-floor: TELVO_PULSE_FLOOR_FRAMES names no file\n");
        return 2;
    }
    std::vector<std::string> frames;
    std::ifstream in(path, std::ios::binary);
    std::uint32_t length = 0;
    while (in.read(reinterpret_cast<char*>(&length), sizeof length)) {
        std::string frame(length, '\0');
        if (!in.read(frame.data(), static_cast<std::streamsize>(length))) break;
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        std::fprintf(stderr, "telvo-pulse-floor: no frames in %s\n", path);
        return 2;
    }
    // The program's own timer slack, so that both wake as punctually.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    constexpr long period_ns = 14'286'000;  // one frame of VGA text mode, as the pulse paces it
    timespec due{};
    ::clock_gettime(CLOCK_MONOTONIC, &due);
    for (std::size_t k = 0;; k = (k + 1) % frames.size()) {
        due.tv_nsec += period_ns;
        if (due.tv_nsec >= 1'000'000'000L) {
            due.tv_nsec -= 1'000'000'000L;
            ++due.tv_sec;
        }
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {}
        const std::string& frame = frames[k];
        if (::write(STDOUT_FILENO, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return 1;
    }
}
