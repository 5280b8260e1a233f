// export: each page as a PNG (the VGA picture), .ans art or BinaryText .bin, named after its file.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "apps/catalogue.hpp"
#include "apps/commands.hpp"
#include "apps/pictures.hpp"
#include "apps/staged_file.hpp"
#include "apps/text_formats.hpp"
#include "host/records/utc_time.hpp"

namespace telvo::apps {

namespace {

std::string stem_of(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return name;
}

}  // namespace

int export_command(const Arguments& arguments) {
    if (arguments.to == "png" && !png_built) {
        std::fprintf(stderr, "%s: this build cannot draw PNG pictures (the VGA font or libpng was missing)\n",
                     program_name);
        return status_usage;
    }
    const std::string directory = arguments.out.empty() ? "." : arguments.out;
    // Applications of one name from several directories (a spool's connections all hold
    // "Ab-Artist.app") are exported as Ab-Artist, Ab-Artist-2, ... in the order of the walk.
    std::map<std::string, int> stems;
    // A directory that is not there yet is made, with those above it.
    if (std::string error; !make_directories(directory, 0777, true, error)) {
        std::fprintf(stderr, "%s: %s\n", program_name, shown_path(error).c_str());
        return status_refused;
    }
    Catalogue catalogue(program_name);
    catalogue.set_filter(arguments.filter);
    bool failed = false;
    catalogue.walk(arguments.paths, [&](const Found& found) {
        Cell page[screen_cells];
        compose_page(found.role, found.bytes, page);
        ArtCredits credits{field_value(found.role, 0, found.bytes), found.role, records::utc_day(found.saved)};
        std::vector<std::uint8_t> bytes;
        if (arguments.to == "png") bytes = png_file(page);
        if (arguments.to == "ans") bytes = ans_file(page, credits);
        if (arguments.to == "bin") bytes = bin_file(page, credits);
        std::string stem = stem_of(found.path);
        if (const int seen = ++stems[stem]; seen > 1) stem += "-" + std::to_string(seen);
        StagedFile file(directory, stem + "." + arguments.to, arguments.force);
        file.write(bytes);
        std::string error;
        if (bytes.empty()) {
            std::fprintf(stderr, "%s: %s: the picture could not be drawn\n", program_name,
                         shown_path(found.path).c_str());
            failed = true;
        } else if (!file.commit(error)) {
            std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
            failed = true;
        } else {
            std::printf("%s\n", shown_path(file.path()).c_str());
        }
    });
    return catalogue.refused() || failed ? status_refused : status_ok;
}

}  // namespace telvo::apps
