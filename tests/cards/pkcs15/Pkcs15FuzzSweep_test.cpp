// Every fixture (the fuzz seeds), cut short and with single bytes flipped, goes through the
// PKCS#15 fuzz target: nothing may crash, stop or trip a sanitizer. One test per fixture, so
// that they spread over the test jobs.
//
// A seed of up to `everyPositionUpTo` bytes is cut after each of its lengths and has each of
// its bytes flipped in turn. A larger one (the whole cards, where every run reads the card
// through two readers with the frame trace active, some 15 ms under the sanitizers) is cut
// and flipped at evenly spread positions, at most `everyPositionUpTo` of each: the flips at
// k * stride + k % stride, so that every residue modulo the stride is hit along the seed.
// One variant in four runs with the traces active, so that their dumps see cut and flipped
// objects too. The libFuzzer run (clang, PALVORIN_FUZZ=ON) covers the rest.
#include "support/pkcs15/Pkcs15Seeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
void pkcs15FuzzTracing(bool on);

namespace {

constexpr std::size_t everyPositionUpTo = 256;
// Every run reads the card; one in this many also writes both traces, whose dumps format what
// was read (formatting every step of every variant cost more than the reading).
constexpr std::size_t tracedEvery = 4;

class Pkcs15FuzzSweep : public ::testing::TestWithParam<Pkcs15Fixture::Seed> {};

TEST_P(Pkcs15FuzzSweep, TruncationsAndByteFlipsNeverAbort)
{
    const ByteBuffer& image = GetParam().image;
    const std::vector<std::uint8_t> seed(image.data(), image.data() + image.size());
    const std::size_t stride = (seed.size() + everyPositionUpTo - 1) / everyPositionUpTo;
    ASSERT_GE(stride, 1u);
    std::size_t run = 0;
    const auto traced = [&run] { pkcs15FuzzTracing(run++ % tracedEvery == 0); };
    for (std::size_t length = 0; length < seed.size(); length += stride) {
        traced();
        EXPECT_EQ(LLVMFuzzerTestOneInput(length == 0 ? nullptr : seed.data(), length), 0);
    }
    std::vector<std::uint8_t> flipped(seed);
    for (std::size_t k = 0; k * stride < flipped.size(); ++k) {
        const std::size_t i = std::min(k * stride + k % stride, flipped.size() - 1);
        flipped[i] ^= 0xFF;
        traced();
        EXPECT_EQ(LLVMFuzzerTestOneInput(flipped.data(), flipped.size()), 0);
        flipped[i] ^= 0xFF;
    }
    pkcs15FuzzTracing(true);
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
