// palvorin_certgen: writes the test-certificate fixtures, or regenerates the stand-in built-in
// certificates.
//
//   palvorin_certgen fixtures DIR   the fixture set and its manifest (run by the build)
//   palvorin_certgen builtin DIR    the stand-in built-in set with fresh keys (on purpose only)
#include "sim/certs/BuiltinSetGenerator.h"
#include "sim/certs/FixtureGenerator.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fixtures|builtin DIR\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        if (mode == "fixtures") {
            simcerts::FixtureGenerator().write(argv[2]);
        } else if (mode == "builtin") {
            simcerts::BuiltinSetGenerator::write(argv[2]);
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "palvorin_certgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
