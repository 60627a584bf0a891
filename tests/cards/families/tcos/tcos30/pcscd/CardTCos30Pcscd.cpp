// The TCOS 3.0 family end to end: the simulated TCOS 3.0 card (ATR row 4, T=1) on this test's
// vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. Recognition
// finds the family in the ATR that pcscd reports, and a SigG signature runs through the trusted
// channel and secure messaging.
#include "PcscdBridgeTest.h"

#include "cards/families/tcos/CardTCos30ModifyAble.h"
#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/tcos/Tcos30TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Tcos30ThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(tcos30TestImage(), error);
    }
};

TEST_F(Tcos30ThroughPcscd, RecognitionAndASecuredSignature)
{
    Tcos30KeyStoreSetting store;
    CardTraceRecorder trace;
    PcscdRecognition card(reader);
    ASSERT_GE(card.slotId, 2) << reader << " not among the slots\n" << trace.allText();
    ASSERT_TRUE(card.recognised) << trace.allText();
    EXPECT_EQ(card.found.familyCode, CardTCos30ModifyAble::familyCode);
    EXPECT_EQ(card.found.cardIds(), (std::vector<DWORD>{0x09000011, 0x09000012, 0x09000018, 0x09000019, 0x0900001B,
                                                        0x0900001C, 0x0900001E, 0x0900001F, 0x09000023, 0x09000024,
                                                        0x09000025}));

    const std::unique_ptr<AllCards> sigG =
        card.registry.createCard(&card.handler, card.slotId, CardTypeEntry{0x09000011, -1, 0});
    ASSERT_NE(sigG, nullptr);
    ASSERT_TRUE(sigG->initCard()) << trace.allText();
    sim::Card& simCard = *sim::processCard(simSlot);
    simCard.clearLog();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(sigG->signSm(SecretUniString(tcos30SigGPin), digestInfo, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(tcos30Certificate("sigg"), digestInfo, signature));

    // The PIN and the signature command reached the card protected.
    std::vector<std::string> secured;
    for (const sim::LogEntry& entry : simCard.log())
        if (!entry.plainCommand.empty())
            secured.push_back(sim::plainCommandTexts({entry}).front().substr(0, 11));
    EXPECT_EQ(secured, (std::vector<std::string>{"00 A4 04 0C", "00 20 00 81", "00 22 41 B6", "00 2A 9E 9A"}));
    EXPECT_EQ(sim::commandTexts(simCard.log()).back(), "00 A4 00 0C 02 3F 00");
    EXPECT_FALSE(trace.containsValue(tcos30SigGPin));
    EXPECT_TRUE(card.handler.cardDisconnect(card.slotId));
}

} // namespace
