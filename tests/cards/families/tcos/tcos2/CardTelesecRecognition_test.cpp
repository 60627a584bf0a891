// Recognition of the TCOS 2 cards as the card service runs it: the slot's basic card type (ATR
// rows 2 and 3) picks the probe CardTelesecTestMod, whose card types become modules.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/tcos/CardTelesecTestMod.h"
#include "sim/card/ImageBuilder.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/Tcos2CardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/tcos/Tcos2TestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Ids = std::vector<DWORD>;

const Ids fullCard = {0x02000011, 0x02000012, 0x02000013, 0x02000023, 0x02000024, 0x02000025, 0x02000018, 0x02000019,
                      0x0200001B, 0x0200001C, 0x0200001E, 0x0200001F, 0x02000010, 0x02000021, 0x02000022};

struct RecognitionRow {
    const char* name;
    sim::CardImage image;
    Ids ids;
    const char* uid;
};

Ids without(Ids ids, DWORD id)
{
    ids.erase(std::find(ids.begin(), ids.end(), id));
    return ids;
}

TEST(Tcos2Recognition, TheProbeListsTheCardTypesOfTheCard)
{
    const RecognitionRow rows[] = {
        {"full card, ATR row 2", tcos2TestImage(), fullCard, "02 00 01 02 03 04 05 06 07 08"},
        {"full card, ATR row 3", tcos2TestImage({.atrRow3 = true}), fullCard, "02 00 01 02 03 04 05 06 07 08"},
        // The probe takes a HessenPKI type only when its public key can be read.
        {"4E 04 unreadable", tcos2TestImage({.hessenKey2Unreadable = true}), without(fullCard, 0x02000024),
         "02 00 01 02 03 04 05 06 07 08"},
        {"Post card", tcos2PostImage(), {0x02000030, 0x02000031, 0x02000032}, "02 00 11 12 13 14 15 16 17 18"},
    };
    FamilyRegistry registry;
    registerAllFamilies(registry);
    for (const RecognitionRow& row : rows) {
        SimCardBench bench(row.image);
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilyRecognition recognition(registry, &bench.handler());
        CardTraceRecorder trace;
        Recognition found;
        ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << row.name << "\n" << trace.allText();
        EXPECT_EQ(found.familyCode, 0x02000000u) << row.name;
        EXPECT_EQ(found.cardIds(), row.ids) << row.name;
        for (const RecognisedType& type : found.types) {
            EXPECT_TRUE(type.mod.useAble) << row.name;
            EXPECT_EQ(static_cast<DWORD>(type.mod.cardId), type.entry.cardId) << row.name;
            EXPECT_TRUE(registry.hasCardClass(type.entry.cardId)) << row.name;
        }
        EXPECT_EQ(found.uid, fromHex(row.uid)) << row.name;
    }
}

TEST(Tcos2Recognition, TheProbeSendsTheCommandsOfItsSteps)
{
    // The Post card: no DF 01, DF 80 00.
    SimCardBench post(tcos2PostImage());
    ASSERT_TRUE(post.ready()) << post.error();
    CardTelesecTestMod probe(&post.handler());
    probe.setHwSlotId(post.slotId());
    CardTypeList types;
    probe.getCardTypes(types);
    EXPECT_EQ(post.commands(), (Commands{selectMf, "00 A4 01 0C 02 DF 01", "00 A4 01 0C 02 80 00"}));

    // A card with DF 01 but no application at all: each application is asked for once, and the
    // HessenPKI keys in their directory.
    SimCardBench bare(sim::ImageBuilder("tcos2").df("3F00/DF01").build());
    ASSERT_TRUE(bare.ready()) << bare.error();
    CardTelesecTestMod bareProbe(&bare.handler());
    bareProbe.setHwSlotId(bare.slotId());
    bareProbe.getCardTypes(types);
    EXPECT_TRUE(types.empty());
    const Commands hessen = {selectMf, "00 A4 01 0C 02 41 01"};
    EXPECT_EQ(bare.commands(), (Commands{selectMf, "00 A4 01 0C 02 DF 01", selectSigG} + hessen + hessen + hessen +
                                Commands{selectNetKey, selectDatev}));
}

TEST(Tcos2Probe, IsNamedAfterItsClassAndHasNoCardId)
{
    CardTelesecTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardTelesecTestMod");
}

} // namespace
