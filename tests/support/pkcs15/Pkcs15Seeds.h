// The seeds of the PKCS#15 fuzz target: the test fixtures as card images (CardImage.h).
// tests/fuzz/pkcs15/corpus holds them as files named after each seed; the test
// cards_Pkcs15Seeds_test keeps the files equal to what is built here, and the tool
// pkcs15_fuzz_seeds writes them anew after a change:
//
//     build-test/tests/cards/pkcs15/fuzz/pkcs15_fuzz_seeds tests/fuzz/pkcs15/corpus
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>
#include <vector>

namespace Pkcs15Fixture {

struct Seed {
    std::string name;  // the corpus file name
    ByteBuffer image;
};

std::vector<Seed> fuzzSeeds();

}  // namespace Pkcs15Fixture
