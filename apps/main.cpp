// telvo-apps: lists, shows, pulls the answers out of, exports and collects the application files
// that telvo-appgen saves.
#include <clocale>

#include "apps/commands.hpp"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    return telvo::apps::run(argc, argv);
}
