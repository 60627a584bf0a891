// Every fixture (the fuzz seeds), cut after each of its lengths and with each of its bytes
// flipped in turn, goes through the PKCS#15 fuzz target: nothing may crash, stop or trip a
// sanitizer. One test per fixture, so that they spread over the test jobs.
#include "support/pkcs15/Pkcs15Seeds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

class Pkcs15FuzzSweep : public ::testing::TestWithParam<Pkcs15Fixture::Seed> {};

TEST_P(Pkcs15FuzzSweep, TruncationsAndByteFlipsNeverAbort)
{
    const ByteBuffer& image = GetParam().image;
    const std::vector<std::uint8_t> seed(image.data(), image.data() + image.size());
    for (std::size_t length = 0; length < seed.size(); ++length)
        EXPECT_EQ(LLVMFuzzerTestOneInput(length == 0 ? nullptr : seed.data(), length), 0);
    std::vector<std::uint8_t> flipped(seed);
    for (std::size_t i = 0; i < flipped.size(); ++i) {
        flipped[i] ^= 0xFF;
        EXPECT_EQ(LLVMFuzzerTestOneInput(flipped.data(), flipped.size()), 0);
        flipped[i] ^= 0xFF;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Pkcs15FuzzSweep, ::testing::ValuesIn(Pkcs15Fixture::fuzzSeeds()),
                         [](const ::testing::TestParamInfo<Pkcs15Fixture::Seed>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

}  // namespace
