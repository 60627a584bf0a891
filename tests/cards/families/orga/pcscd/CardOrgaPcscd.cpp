// The Orga family end to end: the simulated Orga card (ATR row 1, T=1) on this test's vpcd
// bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. Recognition finds
// the card's family in the ATR that pcscd reports; VERIFY and the signature reach the card.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class OrgaThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(orgaTestImage(OrgaCardKind::standard, sim::Protocol::T1), error);
    }
};

TEST_F(OrgaThroughPcscd, RecognitionVerifyAndSign)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x01000001, 0x01000002, 0x01000003}));
    EXPECT_EQ(found.uid, fromHex("01 00 0A 0B 0C 0D 0E 0F 10 11"));

    const std::unique_ptr<AllCards> ds = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard()) << trace.allText();
    ASSERT_TRUE(ds->selectSigDirectory());
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    EXPECT_TRUE(ds->verify(SecretUniString(orgaPin82))) << trace.allText();
    const ByteBuffer digest = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 "
                                      "50 C2 6C 9C D0 D8 9D");
    ByteBuffer signature;
    EXPECT_TRUE(ds->sign(SecretUniString(orgaPin82), digest, signature)) << trace.allText();
    EXPECT_EQ(signature.size(), 128);
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 20 00 82 06 31 32 33 34 35 36", "00 A4 04 0C 06 D2 76 00 00 66 01",
                                        "00 20 00 82 06 31 32 33 34 35 36", "00 22 41 B6 05 83 03 80 50 00",
                                        "00 2A 9E 9A 23 " + hexText(digest) + " 00", "00 A4 00 0C 02 3F 00"}));
    for (const char* value : {orgaPin82, "31 32 33 34 35 36", "313233343536"})
        EXPECT_FALSE(trace.containsText(value)) << value;
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
