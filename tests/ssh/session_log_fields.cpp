// session_log_fields LOG KEY...: each line of a sessions.log (LOG "-": standard input) as the one
// parser reads it, the values of KEY... separated by tabs ("time" for the time; a key the line
// does not have, empty). A line the parser does not take ends it with a line on standard error and
// status 1, so that a script's test of the SSH wrapper holds the wrapper's lines to the parser.
#include <fstream>
#include <iostream>
#include <string>

#include "host/records/session_log.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: session_log_fields LOG KEY...\n";
        return 2;
    }
    std::ifstream file;
    if (std::string(argv[1]) != "-") {
        file.open(argv[1], std::ios::binary);
        if (!file) {
            std::cerr << "session_log_fields: cannot read " << argv[1] << "\n";
            return 1;
        }
    }
    std::istream& in = std::string(argv[1]) == "-" ? std::cin : file;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        telvo::records::SessionLine line;
        if (!telvo::records::parse_session_line(text, line)) {
            std::cerr << "session_log_fields: line " << number << " is no session line: '" << text << "'\n";
            return 1;
        }
        for (int k = 2; k < argc; ++k) {
            if (k > 2) std::cout << '\t';
            const std::string key = argv[k];
            const std::string* value = key == "time" ? &line.time : line.find(key);
            if (value != nullptr) std::cout << *value;
        }
        std::cout << '\n';
    }
    return 0;
}
