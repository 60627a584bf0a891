// Writes the PKCS#15 fuzz seeds (the test fixtures as card images) into a directory:
//
//     pkcs15_fuzz_seeds tests/fuzz/pkcs15/corpus
#include "support/pkcs15/Pkcs15Seeds.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    for (const Pkcs15Fixture::Seed& seed : Pkcs15Fixture::fuzzSeeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.image.data()), seed.image.size());
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
