// What the page's test mode must show, made natively: the same key script run on the headless
// host, and the frame at each capture time drawn by the VGA rasteriser, written as raw RGB
// (720 x 400 x 3 bytes, rows top first) to OUT/capture-N.rgb; the files the run saved go to
// OUT/files/. Usage: telvo_web_reference KEYS CAPTURES OUT [fail=create]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/headless/headless_host.hpp"
#include "host/vga/rasteriser.hpp"
#include "host/web/key_script.hpp"
#include "support/run_program.hpp"

namespace {

bool write_file(const std::filesystem::path& path, const void* bytes, std::size_t count) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s KEYS CAPTURES OUT [fail=create]\n", argv[0]);
        return 2;
    }
    const telvo::web::KeyScript script = telvo::web::parse_key_script(argv[1]);
    if (!script.error.empty()) {
        std::fprintf(stderr, "%s\n", script.error.c_str());
        return 2;
    }
    std::vector<std::uint64_t> captures;
    if (*argv[2] != '\0' && !telvo::web::parse_capture_times(argv[2], captures)) {
        std::fprintf(stderr, "bad capture times: %s\n", argv[2]);
        return 2;
    }
    const std::filesystem::path out = argv[3];
    std::filesystem::create_directories(out / "files");

    telvo::HeadlessHost host;
    host.record_frames(true);
    host.keep_files_in_memory(true);
    host.fail_create = argc > 4 && std::string(argv[4]) == "fail=create";
    for (const telvo::web::ScriptedKey& key : script.keys) host.key_at(key.at_us, key.value);
    if (!captures.empty()) host.set_time_limit_us(captures.back());
    const telvo::testing::RunResult result = telvo::testing::run_program(host);

    static telvo::vga::Rasteriser rasteriser;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        const telvo::RecordedFrame& recorded = telvo::testing::frame_at(host, captures[i]);
        const telvo::Frame frame{recorded.cells, recorded.palette, recorded.cursor_column, recorded.cursor_row,
                                 recorded.cursor_visible};
        rasteriser.invalidate();
        rasteriser.rasterise(frame, telvo::vga::display_frame_at_us(captures[i]));
        if (!write_file(out / ("capture-" + std::to_string(i) + ".rgb"), rasteriser.pixels(), telvo::vga::image_bytes))
            return 1;
    }
    for (const auto& [name, bytes] : host.memory_files())
        if (name[0] != '.' && !write_file(out / "files" / name, bytes.data(), bytes.size())) return 1;
    std::printf("ended=%d status=%d returned=%d script_ended=%d end_us=%llu\n", result.ended, result.status,
                result.returned, result.script_ended, static_cast<unsigned long long>(result.end_us));
    return 0;
}
