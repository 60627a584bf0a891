// The "orga-micardo3" personality: ATR and FCI size tag by subtype, GET DATA of the serial
// number, PINs in format-2 blocks (VERIFY, CHANGE REFERENCE DATA from an empty PIN), the hash
// template of MSE SET and PSO DECIPHER with the indicator 81.
#include "sim/SimTestUtil.h"

#include "sim/card/ImageBuilder.h"

namespace {

// Drives a small card of this personality with raw commands and checks the answers. loadMicardo
// builds the card from a subtype, an optional serial number and a PIN, then loads and powers it in
// slot 4, where the following commands reach it. Each load brings a fresh PIN counter, so a test
// or table row can use up tries without touching the next.
constexpr int slot = 4;

// An empty subtype leaves the option out, so the personality's own default applies. The ASSERT
// macros return from this helper only; after a failed load the calling test still runs on.
void loadMicardo(const std::string& subtype, bool uid, const sim::Bytes& pin)
{
    sim::ImageBuilder image("orga-micardo3");
    if (!subtype.empty())
        image.option("subtype", subtype);
    if (uid)
        image.option("uid", "01 02 03 04");
    const sim::CardImage built = image.ef("3F00/2F05", sim::Bytes(10, 0x34))
                                     .pin("3F00", 0x02, pin)
                                     .pinLengths(5, 8)
                                     .rsaKey("3F00", sim::hex("83"), 1024, 3)
                                     .keyUse(false, true, false)
                                     .build();
    std::string error;
    ASSERT_TRUE(sim::processCard(slot)->load(built, error)) << error;
    ASSERT_EQ(palvorin_sim_power_on(slot, nullptr, nullptr), PALVORIN_SIM_OK);
}

std::string atrText()
{
    unsigned char atr[40];
    size_t length = sizeof atr;
    palvorin_sim_get_atr(slot, atr, &length);
    return sim::toHex(sim::Bytes(atr, atr + length));
}

TEST(OrgaMicardo3Personality, TheSubtypeChoosesAtrAndFileSizeTag)
{
    loadMicardo("1", true, {'1', '2', '3', '4', '5'});
    EXPECT_EQ(atrText(), "3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 11 00 31 BE 73 9E 21 53 00 90 00 D5");
    EXPECT_EQ(simtest::send(slot, "00 A4 02 04 02 2F 05 00"), "62 0B 81 02 00 0A 82 01 01 83 02 2F 05 90 00");
    EXPECT_EQ(simtest::send(slot, "00 CA 00 DA 00"), "01 02 03 04 90 00");

    loadMicardo("", false, {'1', '2', '3', '4', '5'});
    // Differs from the ATR of subtype 1 in one byte and in the check byte TCK, the XOR of the
    // bytes after 3B: 11 ^ 06 and D5 ^ C2 are both 17.
    EXPECT_EQ(atrText(), "3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 06 00 31 BE 73 9E 21 53 00 90 00 C2");
    EXPECT_EQ(simtest::send(slot, "00 A4 02 04 02 2F 05 00"), "62 0B 80 02 00 0A 82 01 01 83 02 2F 05 90 00");
    EXPECT_EQ(simtest::send(slot, "00 CA 00 DA 00"), "6A 88");
    loadMicardo("0", false, {'1', '2', '3', '4', '5'});
    EXPECT_EQ(atrText().substr(0, 11), "3B DF 95 FF");
}

TEST(OrgaMicardo3Personality, PinsTravelInFormat2Blocks)
{
    struct Row {
        const char* block;
        const char* answer;
    };
    // In the first row 2 is the control nibble and 5 the digit count, then come 12345 and F up to
    // eight bytes. A well-formed block with wrong digits answers with the counter, a malformed one
    // with 6A 80.
    const Row rows[] = {
        {"25 12 34 5F FF FF FF FF", "90 00"},
        {"25 12 34 6F FF FF FF FF", "63 C2"},
        {"26 12 34 5F FF FF FF FF", "6A 80"},  // six digits announced, five there
        {"25 12 34 5F FF FF FF 00", "6A 80"},  // filler other than F
        {"25 12 3A 5F FF FF FF FF", "6A 80"},  // no decimal digit
        {"15 12 34 5F FF FF FF FF", "6A 80"},  // control nibble other than 2
        {"25 12 34 5F FF FF FF", "6A 80"},     // seven bytes
    };
    for (const Row& row : rows) {
        loadMicardo("2", true, {'1', '2', '3', '4', '5'});
        EXPECT_EQ(simtest::send(slot, std::string("00 20 00 02 ") + (sim::hex(row.block).size() == 8 ? "08 " : "07 ") +
                                          row.block),
                  row.answer)
            << row.block;
    }
}

TEST(OrgaMicardo3Personality, AnEmptyPinIsSetFromAnEmptyOldBlock)
{
    loadMicardo("2", true, {});
    // A new PIN below the minimum, and a wrong old PIN, change nothing.
    EXPECT_EQ(simtest::send(slot, "00 24 00 02 10 20 FF FF FF FF FF FF FF 24 54 32 FF FF FF FF FF"), "6A 80");
    EXPECT_EQ(simtest::send(slot, "00 24 00 02 10 21 1F FF FF FF FF FF FF 25 54 32 1F FF FF FF FF"), "63 C2");
    EXPECT_EQ(simtest::send(slot, "00 24 00 02 08 20 FF FF FF FF FF FF FF"), "67 00");
    // The old block, 20 and seven FF, announces no digits and so matches the empty PIN; the new
    // one holds 54321, just the minimum of five.
    EXPECT_EQ(simtest::send(slot, "00 24 00 02 10 20 FF FF FF FF FF FF FF 25 54 32 1F FF FF FF FF"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 20 00 02 08 25 54 32 1F FF FF FF FF"), "90 00");
}

TEST(OrgaMicardo3Personality, TheHashTemplateAndDecipherWithIndicator81)
{
    loadMicardo("2", true, {'1', '2', '3', '4', '5'});
    EXPECT_EQ(simtest::send(slot, "00 22 41 AA 03 80 01 40"), "90 00");
    EXPECT_EQ(simtest::send(slot, "00 22 41 AA 03 81 01 40"), "6A 80");
    // Same size and seed as in loadMicardo, so this is the card's key.
    const sim::RsaKey key = sim::RsaKey::generate(1024, 3);
    sim::Bytes block(key.modulusBytes(), 0x33);
    block[0] = 0x00;
    block[1] = 0x02;
    // This zero ends the padding and leaves the last two bytes, 33 33, as the message.
    block[block.size() - 3] = 0x00;
    sim::Bytes cipher;
    ASSERT_TRUE(key.publicOperation(block, cipher));
    EXPECT_EQ(simtest::send(slot, "00 22 41 B8 03 84 01 83"), "90 00");
    // The first 81 is the length, 129 for one indicator byte and 128 of cryptogram; the second is
    // the indicator.
    EXPECT_EQ(simtest::send(slot, "00 2A 80 86 81 81 " + sim::toHex(cipher) + " 00"), "33 33 90 00");
}

} // namespace
