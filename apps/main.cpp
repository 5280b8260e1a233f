// telvo-apps: lists, shows, pulls the answers out of, exports and collects the application files
// that telvo-appgen saves.
#include "apps/commands.hpp"

int main(int argc, char** argv) {
    // The C locale throughout: the output is UTF-8 and CSV whatever the locale says (show on a
    // terminal takes the locale's character set into account, as the program does).
    return telvo::apps::run(argc, argv);
}
