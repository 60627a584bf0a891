// Recognition of the Micardo 3 cards as the card service runs it: the slot's basic card type
// (ATR rows 23 to 25) picks the probe CardMicardo3XTestMod, whose card types carry the
// basic-card subtype as their version; the card objects built from them take the eSign PIN
// reference from it.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/micardo3/CardHPCMicardo3X.h"
#include "cards/families/micardo3/CardMicardo3XTestMod.h"
#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/micardo3/Micardo3TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

class Micardo3Recognition : public testing::TestWithParam<int> {};

TEST_P(Micardo3Recognition, TheSubtypeOfTheAtrBecomesTheVersionOfEveryCardType)
{
    const int subtype = GetParam();
    SimCardBench bench(micardo3TestImage({subtype, true, 0x36}));
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;

    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
    EXPECT_EQ(found.familyCode, 0x08000000u);
    EXPECT_EQ(found.listed, (CardTypeList{{0x08000070, 0, subtype}, {0x08000071, 0, subtype}, {0x08000072, 0, subtype}}));
    ASSERT_EQ(found.types.size(), 3u);
    // The probe's readUID is its only command: GET DATA, whose answer keeps its status word.
    EXPECT_EQ(bench.commands(), (Commands{"00 CA 00 DA 00"}));
    EXPECT_EQ(found.uid, fromHex("08 00 11 22 33 44 55 66 77 88 90 00"));

    // The card objects come from the recognised entries: the eSign PIN follows the subtype.
    const BYTE eSignPin = static_cast<BYTE>(subtype);
    const BYTE references[] = {0x81, eSignPin, eSignPin};
    for (std::size_t i = 0; i < found.types.size(); ++i) {
        EXPECT_EQ(found.types[i].mod.pin.reference, references[i]) << i;
        const std::unique_ptr<AllCards> card = registry.createCard(&bench.handler(), bench.slotId(), found.types[i].entry);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getCardIdEx(), found.types[i].entry);
        SignMod module;
        ASSERT_TRUE(card->getSignMod(module));
        EXPECT_EQ(module.pin.reference, references[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Subtypes, Micardo3Recognition, testing::Values(1, 2));

TEST(Micardo3Probe, ACardOfSubtypeZeroListsNothing)
{
    SimCardBench bench(micardo3TestImage({0, true, 0x36}));
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;

    Recognition found;
    EXPECT_FALSE(recognition.recognise(bench.slotId(), found));
    EXPECT_EQ(found.familyCode, 0x08000000u);
    EXPECT_TRUE(found.listed.empty());
    EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()")) << trace.allText();
}

TEST(Micardo3Probe, IsNamedAfterItsClassAndListsNothingWithoutASlot)
{
    CardMicardo3XTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardMicardo3XTestMod");
    CardTypeList types{{0x08000070, 0, 2}};
    probe.getCardTypes(types);
    EXPECT_TRUE(types.empty());
}

// A probe serves one card after another: the FCI's size tag of one card must not stay for the
// next. A MICARDO 3.0 1.0 card (tag 81), then a MICARDO 3.2 card (tag 80) whose serial number is
// only in EF 2F 02.
TEST(Micardo3Probe, TheFileSizeTagIsSettledForEveryCard)
{
    SimCardBench bench(micardo3TestImage({1, false, 0x36}));
    ASSERT_TRUE(bench.ready()) << bench.error();
    CardMicardo3XTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    const std::string serial = micardo3Serial;
    for (int subtype : {1, 2}) {
        if (subtype == 2) {
            ASSERT_TRUE(bench.handler().cardDisconnect(bench.slotId()));
            std::string error;
            ASSERT_TRUE(bench.simCard().load(micardo3TestImage({2, false, 0x36}), error)) << error;
            bench.simCard().insert();
            ASSERT_TRUE(bench.handler().cardConnect(bench.slotId()));
        }
        probe.setInitialised(false);
        probe.initCard();
        EXPECT_EQ(probe.fileSizeTag(), subtype == 1 ? 0x81 : 0x80);
        bench.clearLog();
        ByteBuffer uid;
        EXPECT_TRUE(probe.readUID(uid)) << subtype;
        EXPECT_EQ(uid, fromHex("08 00 " + serial)) << subtype;
        EXPECT_EQ(bench.commands(), (Commands{"00 CA 00 DA 00", "00 A4 00 0C 02 3F 00", "00 A4 02 04 02 2F 02 00",
                                              "00 B0 00 00 08"}));
    }
}

TEST(Micardo3Profile, TheEntrysVersionChoosesTheESignPinReference)
{
    struct Row {
        int version;
        BYTE reference;
    };
    for (const Row& row : {Row{0, 0x00}, Row{1, 0x01}, Row{2, 0x02}, Row{3, 0x01}, Row{-1, 0x01}}) {
        for (DWORD id : {0x08000071u, 0x08000072u}) {
            CardHPCMicardo3X card(nullptr, CardTypeEntry{id, 0, row.version});
            SignMod module;
            ASSERT_TRUE(card.getSignMod(module));
            EXPECT_EQ(module.pin.reference, row.reference) << row.version;
        }
        // The signature PIN is always 81.
        CardHPCMicardo3X ds(nullptr, CardTypeEntry{0x08000070, 0, row.version});
        SignMod module;
        ASSERT_TRUE(ds.getSignMod(module));
        EXPECT_EQ(module.pin.reference, 0x81);
    }
}

} // namespace
