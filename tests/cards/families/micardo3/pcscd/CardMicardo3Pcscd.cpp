// The Micardo 3 family end to end: the simulated MICARDO 3.2 card (ATR row 25, T=1) on this
// test's vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. The
// recognition reads the subtype from the ATR that pcscd reports; the eSign PIN is set for the
// first time and the key-exchange key deciphers with it.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/micardo3/Micardo3TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Micardo3ThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(micardo3TestImage({2, true, 0x34}), error);
    }
};

TEST_F(Micardo3ThroughPcscd, RecognitionPinInitialisationAndDecipher)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.listed, (CardTypeList{{0x08000070, 0, 2}, {0x08000071, 0, 2}, {0x08000072, 0, 2}}));
    EXPECT_EQ(found.uid, fromHex(std::string("08 00 ") + micardo3Uid + " 90 00"));

    const std::unique_ptr<AllCards> ke = run.registry.createCard(&run.handler, run.slotId, found.types[2].entry);
    ASSERT_NE(ke, nullptr);
    ASSERT_TRUE(ke->initCard());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    ASSERT_TRUE(ke->initPin(SecretUniString(), SecretUniString(micardo3ESignPin))) << trace.allText();
    const ByteBuffer cipher = familyEncryptedFor(micardo3Key("ke"), {'h', 'p', 'c'});
    ByteBuffer plain;
    ASSERT_TRUE(ke->decipher(SecretUniString(micardo3ESignPin), cipher, plain)) << trace.allText();
    EXPECT_EQ(plain, fromHex("68 70 63"));
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 00 0C 02 3F 00", "00 A4 02 04 02 2F 05 00", "00 B0 00 00 0A",
                                        "00 24 00 02 10 20 FF FF FF FF FF FF FF 25 54 32 1F FF FF FF FF",
                                        "00 A4 02 04 02 2F 05 00", "00 B0 00 00 0A", "00 A4 02 04 02 2F 05 00",
                                        "00 D6 00 00 01 36", "00 A4 04 0C 0A A0 00 00 01 67 45 53 49 47 4E",
                                        "00 20 00 02 08 25 54 32 1F FF FF FF FF", "00 22 41 B8 03 84 01 83",
                                        "00 2A 80 86 81 81 " + hexText(cipher) + " 00", "00 A4 00 0C 02 3F 00"}));
    for (const char* value : {micardo3ESignPin, "54 32 1F", "54321F"})
        EXPECT_FALSE(trace.containsText(value)) << value;
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
