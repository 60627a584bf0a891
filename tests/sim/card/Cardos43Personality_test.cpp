// The "cardos43" personality's answers to the GET DATA objects drivers ask while binding a
// CardOS card: the operating-system version and the data field length; the UID only with the
// image option, other objects not at all.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"

namespace {

constexpr int slot = 4;

void loadCardos(const std::string& uid)
{
    sim::ImageBuilder builder("cardos43");
    if (!uid.empty())
        builder.option("uid", uid);
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(builder.build(), error)) << error;
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
}

TEST(Cardos43Personality, GetDataAnswersVersionLengthAndUid)
{
    loadCardos("");
    EXPECT_EQ(simtest::send(slot, "00 CA 01 82 00"), "C8 07 90 00");
    EXPECT_EQ(simtest::send(slot, "00 CA 01 8D 02"), "04 00 90 00");
    EXPECT_EQ(simtest::send(slot, "00 CA 01 81 00"), "6A 88");
    EXPECT_EQ(simtest::send(slot, "00 CA 01 88 00"), "6D 00");
    loadCardos("0A 0B 0C 0D");
    EXPECT_EQ(simtest::send(slot, "00 CA 01 81 00"), "0A 0B 0C 0D 90 00");
}

} // namespace
