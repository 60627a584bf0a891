// The ACOS family end to end: the simulated ACOS card (ATR row 26, T=1) on this test's vpcd
// bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. Recognition finds
// the family in the ATR that pcscd reports; the DS key signs a SHA-256 hash handed to the card.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/acos/AcosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AcosThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(acosTestImage(), error);
    }
};

TEST_F(AcosThroughPcscd, RecognitionAndSignature)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x0A0000A0, 0x0A0000A1}));
    EXPECT_EQ(found.uid, fromHex(std::string("0A 00 ") + acosSerial));

    const std::unique_ptr<AllCards> ds = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(ds->sign(SecretUniString(acosDsPin), digestInfo, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(acosCertificate("ds"), digestInfo, signature));
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 04 0C 07 A0 00 00 01 18 45 43", "00 20 00 81 08 31 32 33 34 35 36 00 00",
                                        "00 22 81 B6 06 84 01 88 80 01 34",
                                        "00 2A 90 81 20 " + hexText(digestInfo.tail(digestInfo.size() - 32)),
                                        "00 2A 9E 9A 00", "00 A4 00 0C 02 3F 00"}));
    for (const char* value : {acosDsPin, "31 32 33 34 35 36", "313233343536"})
        EXPECT_FALSE(trace.containsText(value)) << value;
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
