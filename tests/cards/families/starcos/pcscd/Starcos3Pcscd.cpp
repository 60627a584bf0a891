// The STARCOS 3.x and 3.2 families end to end: the simulated cards (ATR rows 27 and 28) on this
// test's vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler.
// Recognition finds the variant; the encryption key deciphers a 2048-bit cryptogram, which
// STARCOS 3.x sends in chained pieces and STARCOS 3.2 in one extended-length command.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/starcos/Starcos3TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Recognises the card in the reader and deciphers with its third module; the commands of the
// decipher, as the card received them.
void recogniseAndDecipher(const std::string& reader, int simSlot, const CardTypeList& listed,
                          std::vector<std::string>& commands)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    EXPECT_EQ(run.found.listed, listed);
    ASSERT_EQ(run.found.types.size(), 3u);

    const std::unique_ptr<AllCards> ke = run.registry.createCard(&run.handler, run.slotId, run.found.types[2].entry);
    ASSERT_NE(ke, nullptr);
    ASSERT_TRUE(ke->initCard());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer cipher = familyEncryptedFor(starcos3Key("ke"), familyAscii("through pcscd"));
    ByteBuffer plain;
    ASSERT_TRUE(ke->decipher(SecretUniString(starcos3GlobalPin), cipher, plain)) << trace.allText();
    EXPECT_EQ(plain, ByteBuffer(reinterpret_cast<const BYTE*>("through pcscd"), 13));
    commands = sim::commandTexts(card.log());
    EXPECT_FALSE(trace.containsValue(starcos3GlobalPin));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

class Starcos3XThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(starcos3TestImage(starcos3Card(false, "mcard100")), error);
    }
};

TEST_F(Starcos3XThroughPcscd, RecognitionAndAChainedDecipher)
{
    std::vector<std::string> commands;
    recogniseAndDecipher(reader, simSlot, {{0x0B0000B0, 0, 2}, {0x0B0000B1, 0, 2}, {0x0B0000B2, 0, 2}}, commands);
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[2], "00 22 41 B8 07 84 01 93 89 02 11 30");
    EXPECT_EQ(commands[3].substr(0, 17), "10 2A 80 86 FE 81");
    EXPECT_EQ(commands[4].substr(0, 14), "00 2A 80 86 03");
}

class Starcos32ThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        Starcos3Card card = starcos3Card(true, "mcard");
        card.counter = 0x30;
        std::string error;
        return sim::processCard(simSlot)->load(starcos3TestImage(card), error);
    }
};

TEST_F(Starcos32ThroughPcscd, RecognitionAndAnExtendedDecipher)
{
    std::vector<std::string> commands;
    recogniseAndDecipher(reader, simSlot, {{0x0C0000B3, 0, 3}, {0x0C0000B4, 0, 3}, {0x0C0000B5, 0, 3}}, commands);
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[2], "00 22 41 B8 03 84 01 93");
    EXPECT_EQ(commands[3].substr(0, 23), "00 2A 80 86 00 01 01 00");
    EXPECT_EQ(commands[3].substr(commands[3].size() - 6), " 00 00");
}

} // namespace
