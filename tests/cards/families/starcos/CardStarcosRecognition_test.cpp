// Recognition of the STARCOS 2 cards as the card service runs it: the slot's basic card type
// (ATR row 5) picks the probe CardStarcosTestMod, which tells S-Trust and StarCert cards apart
// by their applications.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/starcos/CardStarcosTestMod.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/starcos/Starcos2TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;
using Ids = std::vector<DWORD>;

// SELECT by application name: the length 0C covers A0 00 00 00 63 and the seven ASCII characters
// "PKCS-15". P2 = 0C asks for no answer data, so the status word alone tells whether the
// application exists.
const std::string selectPkcs15 = "00 A4 04 0C 0C A0 00 00 00 63 50 4B 43 53 2D 31 35";
const std::string selectStarCert = "00 A4 04 0C 06 D2 76 00 00 66 01";

// A StarCert card whose application has another name.
sim::CardImage neitherApplication()
{
    sim::CardImage image = starCertTestImage();
    // Only the last byte differs from the name in selectStarCert (02 for 01), so that selection
    // misses while the rest of the card stays a StarCert card.
    image.find(sim::Path{0x3F00, 0xDF01})->dfName = sim::hex("D2 76 00 00 66 02");
    return image;
}

TEST(StarcosRecognition, TheApplicationsDecideTheCardTypes)
{
    struct Row {
        const char* name;
        sim::CardImage image;
        const char* trace;
        // An empty list also means that recognise must return false.
        Ids ids;
        Commands probe;
    };
    // The order of the selections matters: PKCS-15 is tried first and a hit ends the probe, so
    // S-Trust needs one command. The other cards need both.
    const Row rows[] = {
        {"S-Trust", sTrustTestImage(), "S-Trust", {0x03000036, 0x03000037}, {selectPkcs15}},
        {"StarCert", starCertTestImage(), "Star-Cert", {0x03000033, 0x03000034, 0x03000035}, {selectPkcs15, selectStarCert}},
        {"StarCert under T=0", starCertTestImage(sim::Protocol::T0), "Star-Cert", {0x03000033, 0x03000034, 0x03000035},
         {selectPkcs15, selectStarCert}},
        {"neither", neitherApplication(), "card not supported", {}, {selectPkcs15, selectStarCert}},
    };
    FamilyRegistry registry;
    registerAllFamilies(registry);
    for (const Row& row : rows) {
        SimCardBench bench(row.image);
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilyRecognition recognition(registry, &bench.handler());
        CardTraceRecorder trace;
        Recognition found;
        EXPECT_EQ(recognition.recognise(bench.slotId(), found), !row.ids.empty()) << row.name;
        // The family code, and the UID below, are expected for the unsupported card too. Only its
        // list of types stays empty.
        EXPECT_EQ(found.familyCode, 0x03000000u) << row.name;
        EXPECT_EQ(found.cardIds(), row.ids) << row.name;
        // Compares the whole list, so the probe must write exactly one message per recognition.
        EXPECT_EQ(trace.messages("CardStarcosTestMod::getCardTypes"), std::vector<std::string>{row.trace}) << row.name;
        // The probe's readUID: 03 00 and the serial number.
        EXPECT_EQ(found.uid, fromHex("03 00 12 34 56 78 9A BC DE F0")) << row.name;
        for (const RecognisedType& type : found.types) {
            EXPECT_TRUE(type.mod.useAble) << row.name;
            EXPECT_EQ(static_cast<DWORD>(type.mod.cardId), type.entry.cardId) << row.name;
        }

        // getCardTypes alone sends the selections of its applications.
        FamilyProbe* probe = recognition.probe(0x03000000);
        ASSERT_NE(probe, nullptr);
        // The recognition above has already sent commands; without clearing the log they would be
        // counted as the probe's own.
        bench.clearLog();
        CardTypeList types;
        probe->getCardTypes(types);
        EXPECT_EQ(bench.commands(), row.probe) << row.name;
    }
}

TEST(StarcosProbe, IsNamedAfterItsClassAndHasNoCardId)
{
    // A null handler is enough here, because the id and the name are asked for without a card.
    CardStarcosTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardStarcosTestMod");
}

} // namespace
