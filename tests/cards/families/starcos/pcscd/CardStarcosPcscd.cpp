// The STARCOS 2 family end to end: the simulated StarCert card (ATR row 5, which offers T=1
// only) on this test's vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot
// handler. Recognition finds the family in the ATR that pcscd reports and the card's protocol
// with the family's own probe; the signature with PIN and the PIN state reach the card.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class StarcosThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(starCertTestImage(sim::Protocol::T1), error);
    }
};

TEST_F(StarcosThroughPcscd, RecognitionSignatureAndPinState)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    sim::Card& card = *sim::processCard(simSlot);
    EXPECT_EQ(found.familyCode, 0x03000000u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x03000033, 0x03000034, 0x03000035}));
    EXPECT_EQ(found.uid, fromHex("03 00 12 34 56 78 9A BC DE F0"));
    // The protocol probe, the serial number under T=1, the two applications.
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"80 F6 00 00", "80 F6 00 00 00", "80 F6 00 00",
                                        "00 A4 04 0C 0C A0 00 00 00 63 50 4B 43 53 2D 31 35",
                                        "00 A4 04 0C 06 D2 76 00 00 66 01"}));
    EXPECT_TRUE(trace.hasMessage("->PROTOCOLL_T1"));

    const std::unique_ptr<AllCards> ds = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(ds, nullptr);
    ASSERT_TRUE(ds->initCard()) << trace.allText();
    card.clearLog();
    const ByteBuffer digest = familySha1DigestInfo();
    ByteBuffer signature;
    EXPECT_TRUE(ds->sign(SecretUniString(starCertPin), digest, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(starcosCertificate("ds"), digest, signature));
    bool mustInit = false;
    EXPECT_TRUE(ds->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 04 0C 06 D2 76 00 00 66 01", "00 20 00 99 08 31 33 35 37 39 00 00 00",
                                        "00 22 81 B6 06 84 01 84 80 01 12",
                                        "00 2A 90 81 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D",
                                        "00 2A 9E 9A 80", "00 A4 00 0C 02 3F 00", "00 A4 04 0C 06 D2 76 00 00 66 01",
                                        "00 A4 02 0C 02 EF 10", "00 B2 01 04 00"}));
    EXPECT_FALSE(trace.containsValue(starCertPin));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
