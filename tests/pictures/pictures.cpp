// Writes screens of a scripted headless run as ANSI art files, for the pictures in docs/:
//   telvo_pictures OUTPUT_DIR
// tools/make-pictures turns them into PNGs.
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless_host.hpp"
#include "support/run_program.hpp"
#include "support/screen_dump.hpp"

namespace {

using telvo::HeadlessHost;
using telvo::testing::carousel_us;
using telvo::testing::frame_at;

constexpr std::uint64_t second = 1'000'000;
constexpr std::uint8_t right = 77;

struct Shot {
    std::string name;
    std::uint64_t at_us;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: telvo_pictures OUTPUT_DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    HeadlessHost host;
    host.record_frames(true);
    telvo::testing::script_start_up(host);
    std::vector<Shot> shots = {{"splash", 4 * second}, {"carousel-exit", carousel_us - second}};
    const char* roles[] = {"artist", "lit", "coder", "musician", "courier", "distro", "request"};
    std::uint64_t t = carousel_us;
    for (const char* role : roles) {
        host.extended_key(right, t);
        shots.push_back({std::string("carousel-") + role, t + second});
        t += 2 * second;
    }
    // The Request form, filled in part, with the cursor in its third field.
    host.keys("\r", t);
    host.keys("Zq\rGlimwick\rThe Lost Pier BBS", t + second);
    shots.push_back({"form-request", t + 2 * second});
    host.keys("\x1b", t + 3 * second);
    host.extended_key(right, t + 5 * second);
    host.keys("\r", t + 7 * second);
    shots.push_back({"exit-screen", t + 9 * second});
    host.keys(" ", t + 10 * second);
    telvo::testing::run_program(host);
    for (const Shot& shot : shots) {
        const std::string path = dir + "/" + shot.name + ".ans";
        if (!telvo::testing::write_screen_ans(path.c_str(), frame_at(host, shot.at_us).cells)) {
            std::fprintf(stderr, "telvo_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
