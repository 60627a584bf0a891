// The Spanish eID (T=0 only), the Austrian e-card G2 and the Incrypto card end to end: the
// simulated card on this test's vpcd bridge, through pcscd and pcsc-lite into a PC/SC slot of
// the slot handler. Recognition finds each family in the ATR that pcscd reports; the signature
// with PIN reaches the card with the family's own commands and opens under the card's key.
#include "PcscdBridgeTest.h"

#include "sim/card/Card.h"
#include "sim/card/SimCardApi.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/PcscdRecognition.h"
#include "support/cards/families/ecard/ECardTestCard.h"
#include "support/cards/families/eid/EidTestCard.h"
#include "support/cards/families/incrypto/IncryptoTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

struct FamilyRow {
    const char* name;
    std::function<sim::CardImage()> image;
    DWORD familyCode;
    std::vector<DWORD> ids;
    std::string uid;
    const char* pin;
    std::function<ByteBuffer()> certificate;
    // The commands from the PIN on, the DigestInfo shown as "<DI>".
    std::vector<std::string> signCommands;
};

std::string withDigestInfo(const std::string& command)
{
    const std::string::size_type at = command.find("<DI>");
    if (at == std::string::npos)
        return command;
    return command.substr(0, at) + hexText(familySha1DigestInfo()) + command.substr(at + 4);
}

// The PKCS#1 type 1 padding of a 35-byte DigestInfo to 128 bytes.
const std::string padding90 = hexText(filledBytes(90, 0xFF));

const FamilyRow rows[] = {
    {"eid",
     [] { return eidTestImage(); },
     0x0D000000,
     {0x0D0000C0},
     "0D 00 44 4E 49 65 11 22 33 44 55 66 77 88",
     eidPin,
     eidCertificate,
     {"00 20 00 00 08 31 32 33 34 35 36 37 38", "90 58 00 00 80 00 01 " + padding90 + " 00 <DI>", "90 5A 80 01 80",
      "00 C0 00 00 80", "00 A4 04 00 0B 4D 61 73 74 65 72 2E 46 69 6C 65", "00 C0 00 00 16"}},
    {"ecard",
     [] { return ecardTestImage(); },
     0x0E000000,
     {0x0E0000D0, 0x0E0000D1},
     "0E 00 0E 01 02 03 04 05 06 07",
     ecardPin81,
     [] { return ecardCertificate("ds"); },
     {"00 20 00 81 08 26 12 34 56 FF FF FF FF", "00 22 41 B6 0A 84 03 80 02 00 89 03 13 35 10",
      "00 2A 90 A0 16 90 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D", "00 2A 9E 9A 00",
      "00 A4 00 0C 02 3F 00"}},
    {"incrypto",
     [] { return incryptoTestImage(); },
     0x0F000000,
     {0x0F0000E0},
     "0F 00 0F 0A 0B 0C 0D 0E",
     incryptoPin,
     incryptoCertificate,
     {"00 20 00 90 08 31 32 33 34 35 36 37 38", "00 22 F3 03 00", "00 22 F1 B8 03 83 01 21",
      "00 2A 80 86 81 00 00 01 " + padding90 + " 00 <DI> 80", "00 A4 00 0C 02 3F 00"}},
};

class SmallFamiliesThroughPcscd : public PcscdBridgeTest, public testing::WithParamInterface<FamilyRow> {
protected:
    bool loadCard() override
    {
        std::string error;
        return sim::processCard(simSlot)->load(GetParam().image(), error);
    }
};

TEST_P(SmallFamiliesThroughPcscd, RecognitionAndSignatureWithPin)
{
    const FamilyRow& row = GetParam();
    CardTraceRecorder trace;
    PcscdRecognition run(reader);
    ASSERT_GE(run.slotId, 2) << reader << " not among the slots, or its card does not connect\n" << trace.allText();
    ASSERT_TRUE(run.recognised) << trace.allText();
    const Recognition& found = run.found;
    EXPECT_EQ(found.familyCode, row.familyCode);
    EXPECT_EQ(found.cardIds(), row.ids);
    EXPECT_EQ(found.uid, fromHex(row.uid));

    const std::unique_ptr<AllCards> card = run.registry.createCard(&run.handler, run.slotId, found.types[0].entry);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->initCard()) << trace.allText();
    ASSERT_TRUE(card->selectSigDirectory());
    sim::Card& simCard = *sim::processCard(simSlot);
    simCard.clearLog();
    ByteBuffer signature;
    ASSERT_TRUE(card->sign(SecretUniString(row.pin), familySha1DigestInfo(), signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(row.certificate(), familySha1DigestInfo(), signature));
    // The directory is selected again before the PIN; the commands from the PIN on.
    std::vector<std::string> sent = sim::commandTexts(simCard.log());
    const auto pinAt = std::find_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("00 20 00", 0) == 0; });
    std::vector<std::string> expected;
    for (const std::string& command : row.signCommands)
        expected.push_back(withDigestInfo(command));
    EXPECT_EQ(std::vector<std::string>(pinAt, sent.end()), expected);
    EXPECT_FALSE(trace.containsValue(row.pin));
    EXPECT_TRUE(run.handler.cardDisconnect(run.slotId));
}

INSTANTIATE_TEST_SUITE_P(Families, SmallFamiliesThroughPcscd, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<FamilyRow>& info) { return std::string(info.param.name); });

} // namespace
