// The TCOS 2 family end to end: the simulated TCOS 2 card (ATR row 2, T=1) on this test's vpcd
// bridge, through pcscd and pcsc-lite into a PC/SC slot of the slot handler. Recognition finds
// the card's family in the ATR that pcscd reports, readUID gives the card's serial number and
// a NetKey authentication signature reaches the card; on a card that takes PINs only under a
// session key, a SigG signature follows the secured VERIFY of mode 2.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Tcos2ThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(tcos2TestImage(), error);
    }
};

TEST_F(Tcos2ThroughPcscd, RecognitionUidAndSignature)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.familyCode, 0x02000000u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x02000011, 0x02000012, 0x02000013, 0x02000023, 0x02000024,
                                                   0x02000025, 0x02000018, 0x02000019, 0x0200001B, 0x0200001C,
                                                   0x0200001E, 0x0200001F, 0x02000010, 0x02000021, 0x02000022}));
    EXPECT_EQ(found.uid, fromHex("02 00 01 02 03 04 05 06 07 08"));

    const std::unique_ptr<AllCards> auth = run.registry.createCard(&run.handler, run.slotId, CardTypeEntry{0x0200001B, -1, 0});
    ASSERT_NE(auth, nullptr);
    ASSERT_TRUE(auth->initCard()) << trace.allText();
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer digest = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 "
                                      "50 C2 6C 9C D0 D8 9D");
    ByteBuffer signature;
    ASSERT_TRUE(auth->sign(SecretUniString(tcos2CardPin), digest, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(tcos2Certificate("auth"), digest, signature));
    EXPECT_EQ(sim::commandTexts(card.log()),
              (std::vector<std::string>{"00 A4 04 0C 07 D2 76 00 00 03 01 02", "00 20 00 00 06 31 32 33 34 35 36",
                                        "00 22 C1 B8 06 80 01 10 84 01 82",
                                        "00 2A 86 80 23 " + hexText(digest) + " 00", "00 A4 00 0C 02 3F 00"}));
    EXPECT_FALSE(trace.containsValue(tcos2CardPin));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

class Tcos2SecuredThroughPcscd : public PcscdBridgeTest {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(tcos2TestImage({.securePinEntry = true}), error);
    }
};

TEST_F(Tcos2SecuredThroughPcscd, SignatureAfterTheVerifyUnderASessionKey)
{
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const std::unique_ptr<AllCards> sigG = run.registry.createCard(&run.handler, run.slotId, CardTypeEntry{0x02000010, -1, 0});
    ASSERT_NE(sigG, nullptr);
    ASSERT_TRUE(sigG->initCard()) << trace.allText();
    sim::Card& card = *sim::processCard(simSlot);
    card.clearLog();
    const ByteBuffer digest = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(sigG->signSm(SecretUniString(tcos2SigGPin), digest, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(tcos2Certificate("ds"), digest, signature));

    // The terminal key (record 1) and the enciphered PIN block differ from run to run.
    std::vector<std::string> commands = sim::commandTexts(card.log());
    ASSERT_EQ(commands.size(), 11u);
    commands[3] = commands[3].substr(0, 23);
    commands[8] = commands[8].substr(0, 23);
    const std::string selectSigG = "00 A4 04 0C 06 D2 76 00 00 66 01";
    EXPECT_EQ(commands, (std::vector<std::string>{selectSigG, selectSigG, "00 A4 02 0C 02 45 C1", "00 DC 01 04 43 01 41 00",
                                                  "00 DC 02 04 06 02 04 00 01 00 01", "00 22 21 B8 06 80 01 10 83 01 86",
                                                  "88 52 08 00 07 BA 02 86 00 96 01 08 00",
                                                  "00 22 31 B8 06 80 01 08 83 01 9F", "08 20 00 81 0B 86 09 02",
                                                  "00 2A 9E 9A 33 " + hexText(digest) + " 00", "00 A4 00 0C 02 3F 00"}));
    EXPECT_FALSE(trace.containsValue(tcos2SigGPin));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

} // namespace
