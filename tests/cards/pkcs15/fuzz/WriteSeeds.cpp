// Writes the PKCS#15 fuzz seeds (the test fixtures as card images, and the simulated family cards
// that hold a PKCS#15 application) into a directory:
//
//     pkcs15_fuzz_seeds tests/fuzz/pkcs15/corpus
#include "support/cards/families/FamilyPkcs15Seeds.h"
#include "support/pkcs15/Pkcs15Seeds.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::vector<Pkcs15Fixture::Seed> seeds = Pkcs15Fixture::fuzzSeeds();
    for (Pkcs15Fixture::Seed& seed : familyPkcs15Seeds())
        seeds.push_back(std::move(seed));
    for (const Pkcs15Fixture::Seed& seed : seeds) {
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
