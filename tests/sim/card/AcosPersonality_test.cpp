// The "acos" personality: the signature in three steps (MSE SET with the hash code, PSO HASH,
// PSO COMPUTE DIGITAL SIGNATURE without data) and INTERNAL AUTHENTICATE with P1 10.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"

namespace {

constexpr int slot = 4;

const sim::RsaKey& cardKey()
{
    static const sim::RsaKey key = sim::RsaKey::generate(1024, 11);
    return key;
}

void loadAcos()
{
    const sim::CardImage image = sim::ImageBuilder("acos")
                                     .rsaKey("3F00", sim::hex("88"), cardKey())
                                     .keyUse(true, false, true)
                                     .build();
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(image, error)) << error;
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
}

TEST(AcosPersonality, SignsTheDigestInfoOfTheHashItWasGiven)
{
    loadAcos();
    const std::string hash = simtest::counting(1, 32);
    EXPECT_EQ(simtest::send(slot, "00 2A 90 81 20 " + hash), "69 85");  // no hash code yet
    EXPECT_EQ(simtest::send(slot, "00 22 81 B6 06 84 01 88 80 01 44"), "6A 80");
    EXPECT_EQ(simtest::send(slot, "00 22 81 B6 06 84 01 88 80 01 34"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 2A 9E 9A 00"), "69 85");  // no hash yet
    EXPECT_EQ(simtest::send(slot, "00 2A 90 81 14 " + simtest::counting(1, 20)), "67 00");
    EXPECT_EQ(simtest::send(slot, "00 2A 90 81 20 " + hash), "90 00");

    sim::Bytes expected;
    ASSERT_TRUE(cardKey().signPkcs1(sim::hex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 " + hash), expected));
    EXPECT_EQ(simtest::send(slot, "00 2A 9E 9A 00"), sim::toHex(expected) + " 90 00");
    // The hash is used once.
    EXPECT_EQ(simtest::send(slot, "00 2A 9E 9A 00"), "69 85");
}

TEST(AcosPersonality, AuthenticatesWithP1Of10)
{
    loadAcos();
    const std::string data = simtest::counting(0x40, 35);
    sim::Bytes expected;
    ASSERT_TRUE(cardKey().signPkcs1(sim::hex(data), expected));
    EXPECT_EQ(simtest::send(slot, "00 22 41 A4 06 84 01 88 80 01 01"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 88 10 00 23 " + data + " 00"), sim::toHex(expected) + " 90 00");
}

} // namespace
