// The CardOS 4.3 family end to end: the simulated T-KARVO 2.0 card (ATR row 21, T=1) on this
// test's vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler.
// Recognition finds the family in the ATR and the card types by the card label; the signature
// module signs the last 20 bytes of a SHA-1 DigestInfo.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/cardos/CardosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CardosThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(cardosTestImage(CardosProfile::tkarvo20), error);
    }
};

TEST_F(CardosThroughPcscd, RecognitionAndSignature)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x07000043, 0x07000044, 0x07000045}));
    EXPECT_EQ(found.uid, fromHex(std::string("07 00 ") + cardosSerial));

    const std::unique_ptr<AllCards> ds = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer digestInfo = familySha1DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(ds->sign(SecretUniString(cardosSignaturePin6), digestInfo, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(cardosCertificate("ds"), digestInfo, signature));
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 81 06 31 32 33 34 35 36",
                                        "00 2A 9E 9A 14 " + hexText(digestInfo.tail(digestInfo.size() - 20)) + " 00",
                                        "00 A4 00 0C 02 3F 00"}));
    EXPECT_FALSE(trace.containsValue(cardosSignaturePin6));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
