// Writes applications that the program itself saved into DIR, for the service's script tests
// and benchmark: Zq-Artist.app and Ab-Lit.app.
#include <cstdio>
#include <fstream>

#include "saved_applications.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_applications DIR\n", stderr);
        return 2;
    }
    const struct {
        int role;
        const char* handle;
    } wanted[] = {{0, "Zq"}, {1, "Ab"}};
    for (const auto& w : wanted) {
        const auto saved = telvo::testing::save_with_program(w.role, w.handle);
        if (saved.bytes.size() != 2000) {
            std::fprintf(stderr, "make_applications: the program saved no application for %s\n", w.handle);
            return 1;
        }
        std::ofstream out(std::string(argv[1]) + "/" + saved.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(saved.bytes.data()), static_cast<std::streamsize>(saved.bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
