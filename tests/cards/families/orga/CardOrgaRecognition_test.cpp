// Recognition of the Orga Micardo 2.1 cards as the card service runs it: the slot's basic card
// type (ATR rows 0 and 1) picks the probe CardOrgaTestMod, whose card types become modules.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/orga/CardOrgaTestMod.h"
#include "sim/card/Card.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;
using Ids = std::vector<DWORD>;

// One card and the card ids expected from it. The name becomes part of the test name, so it must
// be unique and made of letters and digits.
struct RecognitionRow {
    const char* name;
    OrgaCardKind kind;
    sim::Protocol protocol;
    Ids ids;
};

// Runs the test below once for each row; the standard card appears with both protocols, which must
// give the same ids.
class OrgaRecognition : public testing::TestWithParam<RecognitionRow> {};

// Recognises the card through the registry with all families in it, so the Orga probe has to be
// picked by the ATR and not by the test.
TEST_P(OrgaRecognition, TheProbeListsTheCardTypesOfTheCard)
{
    const RecognitionRow& row = GetParam();
    SimCardBench bench(orgaTestImage(row.kind, row.protocol));
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;

    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
    EXPECT_EQ(found.familyCode, 0x01000000u);
    // The order counts as well: for the pskbw card 0x01000009 comes before 0x01000007.
    EXPECT_EQ(found.cardIds(), row.ids);
    for (const RecognisedType& type : found.types) {
        EXPECT_TRUE(type.mod.useAble);
        // The module and the entry it was made from must carry the same id; the cast is there
        // because the module keeps it as a signed number.
        EXPECT_EQ(static_cast<DWORD>(type.mod.cardId), type.entry.cardId);
        EXPECT_EQ(type.entry.modifier, -1);
        EXPECT_EQ(type.entry.version, 0);
    }
    // The probe's readUID: 01 00 and EF 2F E4.
    EXPECT_EQ(found.uid, ByteBuffer(sim::hex("01 00 0A 0B 0C 0D 0E 0F 10 11").data(), 10));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, OrgaRecognition,
    testing::Values(RecognitionRow{"standardT1", OrgaCardKind::standard, sim::Protocol::T1,
                                   {0x01000001, 0x01000002, 0x01000003}},
                    RecognitionRow{"standardT0", OrgaCardKind::standard, sim::Protocol::T0,
                                   {0x01000001, 0x01000002, 0x01000003}},
                    RecognitionRow{"pskbw", OrgaCardKind::pskbw, sim::Protocol::T1,
                                   {0x01000004, 0x01000005, 0x01000006, 0x01000009, 0x01000007}},
                    RecognitionRow{"tBrim", OrgaCardKind::tBrim, sim::Protocol::T1, {0x01000008}}),
    [](const testing::TestParamInfo<RecognitionRow>& info) { return std::string(info.param.name); });

// The probe has the id 0, which belongs to no module, yet its module record is filled: certificate
// file C0 xx, key 50 and PIN 82 without padding.
TEST(OrgaProbe, IsNamedAfterItsClassAndHasNoCardId)
{
    // Name, id and module record are asked without a card, so no slot handler is needed.
    CardOrgaTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardOrgaTestMod");
    SignMod module;
    ASSERT_TRUE(probe.getSignMod(module));
    EXPECT_EQ(module.efSignCert[0], 0xC0);
    EXPECT_EQ(module.keyId, 0x50);
    EXPECT_EQ(module.pin.reference, 0x82);
    EXPECT_FALSE(module.pin.needsPadding);
}

// Fixes the exact order in which getCardTypes tries the card. A new test in the probe changes
// these lists, and so does a changed order.
TEST(OrgaProbe, SendsTheCommandsOfItsTests)
{
    struct Row {
        OrgaCardKind kind;
        Commands commands;
    };
    // Sent first for each of the three cards, so it is kept out of the rows and put in front of
    // them below.
    const Commands protocolProbe = {"00 A4 00 00 02 3F 00 00"};
    // On the standard card C0 08 is the file that ends the PSKBw test. On the T-Brim card the
    // application name is tried twice without any file selection after it, then the path 3F 00, 50
    // 15. The last command for the pskbw card selects the directory "Admin".
    const Row rows[] = {
        // The PSKBw test ends at the first file the card lacks; the signature directory is then
        // selected once more.
        {OrgaCardKind::standard,
         {"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 C0 00", "00 A4 02 0C 02 C5 00", "00 A4 02 0C 02 C2 00",
          "00 A4 02 0C 02 C0 08", "00 A4 04 0C 06 D2 76 00 00 66 01"}},
        {OrgaCardKind::pskbw,
         {"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 02 0C 02 C0 00", "00 A4 02 0C 02 C5 00", "00 A4 02 0C 02 C2 00",
          "00 A4 02 0C 02 C0 08", "00 A4 02 0C 02 C0 0E", "00 A4 02 0C 02 C7 0E", "00 A4 02 0C 02 00 15",
          "00 B2 01 04 00", "00 A4 04 0C 05 41 64 6D 69 6E"}},
        {OrgaCardKind::tBrim,
         {"00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 04 0C 06 D2 76 00 00 66 01", "00 A4 00 0C 02 3F 00",
          "00 A4 01 0C 02 50 15"}},
    };
    for (const Row& row : rows) {
        SimCardBench bench(orgaTestImage(row.kind));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardOrgaTestMod probe(&bench.handler());
        // The constructor takes the handler alone, so the slot must be set before initCard talks
        // to the card.
        probe.setHwSlotId(bench.slotId());
        probe.initCard();
        // The commands of initCard are not part of what is compared.
        bench.clearLog();
        CardTypeList types;
        probe.getCardTypes(types);
        Commands expected = protocolProbe;
        expected.insert(expected.end(), row.commands.begin(), row.commands.end());
        // The card kind is printed as a number, since it has no stream output of its own.
        EXPECT_EQ(bench.commands(), expected) << static_cast<int>(row.kind);
    }
}

} // namespace
