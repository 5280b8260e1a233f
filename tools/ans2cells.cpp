// ans2cells ART_DIRECTORY OUTPUT.cpp
// Reads the catalogue's art files (ART_DIRECTORY/<name>.ans), checks them against the catalogue
// and writes the C++ source of the program's cell images. Any fault fails the build with one line
// per fault on the standard error, and the output is left as it was.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ansi_art.hpp"

namespace {

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void report(const std::string& what) { std::fprintf(stderr, "ans2cells: error: %s\n", what.c_str()); }

}  // namespace

int main(int argc, char** argv) {
    using namespace telvo::art;
    if (argc != 3) {
        std::fprintf(stderr, "usage: ans2cells ART_DIRECTORY OUTPUT.cpp\n");
        return 2;
    }
    const std::string directory = argv[1];
    const std::string output = argv[2];

    std::vector<ArtImage> images;
    bool parsed = true;
    for (const CatalogueEntry& entry : catalogue) {
        const std::string path = directory + "/" + entry.name + ".ans";
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!read_file(path, bytes)) {
            report(path + ": cannot be read");
            parsed = false;
        } else if (auto image = parse_ansi_art(path, bytes, error)) {
            images.push_back(std::move(*image));
            continue;
        } else {
            report(error);
            parsed = false;
        }
        images.emplace_back();
    }
    if (!parsed) return 1;

    // One broken colour can fault a whole image; the first few faults say enough.
    constexpr std::size_t faults_shown = 20;
    const std::vector<std::string> faults = check_catalogue(images);
    for (std::size_t i = 0; i < faults.size() && i < faults_shown; ++i) report(faults[i]);
    if (faults.size() > faults_shown)
        report(std::to_string(faults.size() - faults_shown) + " further faults not shown");
    if (!faults.empty()) return 1;

    // Written aside and renamed, so that a failed run never leaves half a source behind.
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << generate_images_source(images);
        if (!out.flush()) {
            report(temporary + ": cannot be written");
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        report(output + ": cannot be replaced");
        return 1;
    }
    return 0;
}
