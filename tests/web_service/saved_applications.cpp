#include "saved_applications.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/keys.hpp"
#include "support/form_fixtures.hpp"
#include "support/run_program.hpp"

namespace telvo::testing {

SavedApplication save_with_program(int role, const std::string& handle) {
    ScratchDirectory directory;
    HeadlessHost host;
    host.key_at(6'000'000, ' ');
    std::vector<std::uint8_t> keys;
    for (int i = 0; i <= role; ++i) keys.insert(keys.end(), {keys::extended, keys::scan_right});
    keys.push_back(13);
    keys += text_keys(handle);
    for (std::size_t i = 0; i < form_fields(role).size(); ++i) keys.push_back(13);
    keys += text_keys("y");  // the run ends where the script does
    script(host, keys, 15'000'000);
    run_program(host);
    SavedApplication saved;
    for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
        saved.name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        saved.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return saved;
}

}  // namespace telvo::testing
