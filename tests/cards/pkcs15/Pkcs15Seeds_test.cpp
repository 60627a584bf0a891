// The PKCS#15 fuzz seeds in the source tree are the fixtures and the family cards' PKCS#15 trees
// as built now: none missing, none stale, no stray file.
#include "support/Bytes.h"
#include "support/cards/families/FamilyPkcs15Seeds.h"
#include "support/pkcs15/Pkcs15Seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Pkcs15Seeds, CorpusHoldsExactlyTheFixtures)
{
    const std::filesystem::path corpus(PKCS15_FUZZ_CORPUS);
    std::set<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        onDisk.insert(entry.path().filename().string());

    std::vector<Pkcs15Fixture::Seed> seeds = Pkcs15Fixture::fuzzSeeds();
    const std::vector<Pkcs15Fixture::Seed> cards = familyPkcs15Seeds();
    seeds.insert(seeds.end(), cards.begin(), cards.end());
    std::set<std::string> built;
    for (const Pkcs15Fixture::Seed& seed : seeds) {
        built.insert(seed.name);
        ByteBuffer file;
        ASSERT_TRUE(readFile(file, (corpus / seed.name).string())) << seed.name << " is missing";
        EXPECT_EQ(toHex(file), toHex(seed.image))
            << seed.name << " is stale: run pkcs15_fuzz_seeds " << corpus.string();
    }
    EXPECT_EQ(onDisk, built);
}

// Whole card trees, so that the target sees EF(DIR), ODF, TokenInfo, directory and certificate
// files of real size side by side: at least one seed holds a CardOS card's 20 files.
TEST(Pkcs15Seeds, IncludeWholeCardTrees)
{
    std::size_t files = 0;
    std::size_t largest = 0;
    for (const Pkcs15Fixture::Seed& seed : familyPkcs15Seeds()) {
        files = std::max(files, CardImage::decode(seed.image.data(), seed.image.size()).size());
        largest = std::max<std::size_t>(largest, seed.image.size());
    }
    EXPECT_GE(files, 20u);
    EXPECT_GE(largest, 2500u);
}

}  // namespace
