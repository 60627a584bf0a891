// The PKCS#15 fuzz seeds in the source tree are the fixtures as built now: none missing,
// none stale, no stray file.
#include "support/Bytes.h"
#include "support/pkcs15/Pkcs15Seeds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

TEST(Pkcs15Seeds, CorpusHoldsExactlyTheFixtures)
{
    const std::filesystem::path corpus(PKCS15_FUZZ_CORPUS);
    std::set<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        onDisk.insert(entry.path().filename().string());

    std::set<std::string> built;
    for (const Pkcs15Fixture::Seed& seed : Pkcs15Fixture::fuzzSeeds()) {
        built.insert(seed.name);
        ByteBuffer file;
        ASSERT_TRUE(readFile(file, (corpus / seed.name).string())) << seed.name << " is missing";
        EXPECT_EQ(toHex(file), toHex(seed.image))
            << seed.name << " is stale: run pkcs15_fuzz_seeds " << corpus.string();
    }
    EXPECT_EQ(onDisk, built);
}

}  // namespace
