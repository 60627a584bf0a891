// The SECCOS family end to end: the simulated ZKA test card (ATR row 8, T=1) on this test's vpcd
// bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. Recognition finds
// the family in the ATR that pcscd reports; the DS module signs a SHA-256 DigestInfo through the
// hash and signature templates, its PIN in a format-2 block.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/seccos/SeccosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SeccosThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(seccosTestImage(), error);
    }
};

TEST_F(SeccosThroughPcscd, RecognitionAndSignature)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x0600003C, 0x0600003D}));
    EXPECT_EQ(found.uid, fromHex(std::string("06 00 ") + seccosSerial));

    const std::unique_ptr<AllCards> ds = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(ds->sign(SecretUniString(seccosDsPin), digestInfo, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(seccosCertificate("ds"), digestInfo, signature));
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 81 08 26 12 34 56 FF FF FF FF",
                                        "00 22 41 AA 04 89 02 14 30", "00 22 41 B6 05 89 03 13 23 30",
                                        "00 2A 90 A0 22 90 20 " + hexText(digestInfo.tail(digestInfo.size() - 32)),
                                        "00 2A 9E 9A 00", "00 A4 00 0C 02 3F 00"}));
    EXPECT_FALSE(trace.containsValue(seccosDsPin));
    EXPECT_FALSE(trace.containsText("12 34 56"));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
