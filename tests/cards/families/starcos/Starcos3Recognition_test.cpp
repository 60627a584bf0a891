// Recognition of the STARCOS 3.x and 3.2 cards: the probes find the card's variant in the answer
// to GET DATA DF 20 (3.2: overridden by the security evaluation counter) and list the modules
// whose certificate file starts with 30, each with the variant as its version.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/starcos/CardStarcos32TestMod.h"
#include "cards/families/starcos/CardStarcos3XTestMod.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/SimCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/starcos/Starcos3TestCard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The tests compare these strings with the command log as text, so they keep its form: upper-case
// hex pairs with single blanks. P2 0C in the SELECT commands asks for no file information back.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string selectESign = "00 A4 04 0C 0A A0 00 00 01 67 45 53 49 47 4E";
const std::string selectSigG = "00 A4 04 0C 06 D2 76 00 00 66 01";
// READ BINARY at offset 0 with Le 01: one byte is enough to tell whether a certificate file starts
// with 30.
const std::string readFirstByte = "00 B0 00 00 01";

// The flag and the result travel together because a failed run is checked too: its list must have
// stayed empty.
struct Recognised {
    bool recognised = false;
    Recognition found;
};

// Registers all families, not just the STARCOS ones, so the card must be claimed by the right
// family among them. The registry lives only for this call; what the tests need leaves by value.
Recognised recognise(SimCardBench& bench)
{
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    Recognised out;
    out.recognised = recognition.recognise(bench.slotId(), out.found);
    return out;
}

// A probe on the bench's card, initialised, the command log emptied.
template <class Probe>
std::unique_ptr<Probe> readyProbe(SimCardBench& bench)
{
    // The probe works through a pointer to the bench's handler, so the bench must outlive the
    // returned probe.
    auto probe = std::make_unique<Probe>(&bench.handler());
    probe->setHwSlotId(bench.slotId());
    probe->initCard();
    // Cleared after initCard, so that whatever the initialisation sends stays out of the log and a
    // test can compare the complete command list of the one call it makes.
    bench.clearLog();
    return probe;
}

// The full list of a card with three modules: consecutive card IDs, all with the same version.
// listOf(0x0B0000B0, 1) gives 0x0B0000B0, 0x0B0000B1 and 0x0B0000B2, each with 0 in the middle and
// version 1.
CardTypeList listOf(DWORD first, int version)
{
    return {{first, 0, version}, {first + 1, 0, version}, {first + 2, 0, version}};
}

TEST(Starcos3XRecognition, EachPatternGivesItsVariant)
{
    struct Row {
        const char* variant;
        int version;
        const char* trace;
    };
    const Row rows[] = {
        {"mcard", 1, "found Signtrust_MCard_3_0"},
        {"mcard100", 2, "found Signtrust_MCard_100_3_0"},
        {"card", 3, "found Signtrust_Card_3_0"},
    };
    for (const Row& row : rows) {
        // A new card and bench for each row, so no row sees state left by the one before.
        SimCardBench bench(starcos3TestImage(starcos3Card(false, row.variant)));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardTraceRecorder trace;
        const Recognised run = recognise(bench);
        ASSERT_TRUE(run.recognised) << row.variant << trace.allText();
        EXPECT_EQ(run.found.familyCode, 0x0B000000u);
        EXPECT_EQ(run.found.listed, listOf(0x0B0000B0, row.version)) << row.variant;
        EXPECT_TRUE(trace.hasMessage(row.trace, "CardStarcos3XTestMod::getCardVersion")) << trace.allText();
        // The unique ID starts with the top byte of the family code, 0B, then 00, then the card's
        // serial number.
        EXPECT_EQ(run.found.uid, fromHex(std::string("0B 00 ") + starcos3Serial));
    }
}

TEST(Starcos3XRecognition, TheProbeAsksOnceForTheVersionAndReadsOneByteOfEachCertificate)
{
    SimCardBench bench(starcos3TestImage(starcos3Card(false, "mcard")));
    ASSERT_TRUE(bench.ready()) << bench.error();
    const auto probe = readyProbe<CardStarcos3XTestMod>(bench);
    CardTypeList types;
    probe->getCardTypes(types);
    EXPECT_EQ(types, listOf(0x0B0000B0, 1));
    // One version query in the master file, then three commands per module. The application is
    // selected again before each certificate file, so every check starts from the same place,
    // whatever the previous one left selected.
    EXPECT_EQ(bench.commands(),
              (Commands{selectMf, "00 CA DF 20 00", selectESign, "00 A4 02 0C 02 C0 00", readFirstByte, selectESign,
                        "00 A4 02 0C 02 C5 00", readFirstByte, selectESign, "00 A4 02 0C 02 C2 00", readFirstByte}));
}

// The card answers 6C xx unless Le is exact: the command goes again with that Le and the second
// answer decides, under T=1 and T=0.
TEST(Starcos3XRecognition, AnAnswer6CSendsTheCommandAgainWithItsLength)
{
    for (sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        Starcos3Card card = starcos3Card(false, "card", protocol);
        card.exactLe = true;
        SimCardBench bench(starcos3TestImage(card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        const auto probe = readyProbe<CardStarcos3XTestMod>(bench);
        int version = 0;
        EXPECT_TRUE(probe->getCardVersion(version));
        EXPECT_EQ(version, 3);
        // The card's 6C 13 names the length it wants, so the repeated command differs only in its
        // last byte: 13 hex, 19 bytes, instead of 00. The master file is not selected again.
        EXPECT_EQ(bench.commands(), (Commands{selectMf, "00 CA DF 20 00", "00 CA DF 20 13"}));
    }
}

TEST(Starcos3XRecognition, WithoutAKnownPatternNothingIsListed)
{
    // The length bytes of the two objects are right (04 for 4 bytes, 0C for 12), so it is the
    // missing pattern that leaves the card unknown, not a broken object.
    for (const char* data : {"DF 20 04 04 00 10 10", "", "DF 20 0C 04 00 10 10 BC 26 E7 E5 D9 3B 00 C6"}) {
        Starcos3Card card = starcos3Card(false, "mcard");
        card.versionData = data;
        SimCardBench bench(starcos3TestImage(card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardTraceRecorder trace;
        const Recognised run = recognise(bench);
        EXPECT_FALSE(run.recognised) << data;
        EXPECT_TRUE(run.found.listed.empty()) << data;
        EXPECT_TRUE(trace.hasMessage("unknown card version")) << data << trace.allText();
        EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()")) << trace.allText();
    }
}

// A certificate file of one byte other than 30: absent with the content check, present without.
TEST(Starcos3XRecognition, ACertificateFileMustStartWith30)
{
    Starcos3Card card = starcos3Card(false, "mcard");
    // Only the first module's certificate is spoiled. The other two stay listed under their own
    // IDs, which do not move up to fill the gap.
    card.dsCertificateByte = 0x31;
    SimCardBench bench(starcos3TestImage(card));
    ASSERT_TRUE(bench.ready()) << bench.error();
    const Recognised run = recognise(bench);
    ASSERT_TRUE(run.recognised);
    EXPECT_EQ(run.found.listed, (CardTypeList{{0x0B0000B1, 0, 1}, {0x0B0000B2, 0, 1}}));

    const auto probe = readyProbe<CardStarcos3XTestMod>(bench);
    // The last argument switches the content check. The file exists but starts with 31, so the
    // same module is absent with the check and present without it.
    EXPECT_FALSE(probe->isModulePresent(0x0B0000B0, 0, true));
    EXPECT_TRUE(probe->isModulePresent(0x0B0000B0, 0, false));
    // Key number 2 is outside the signature row, and -1 names no key.
    EXPECT_FALSE(probe->isModulePresent(0x0B0000B0, 2, false));
    EXPECT_FALSE(probe->isModulePresent(0x0B0000B0));
}

TEST(Starcos32Recognition, TheCounterOverridesThePattern)
{
    struct Row {
        const char* variant;
        std::optional<std::uint8_t> counter;
        int version;
        const char* found;
        const char* used;
    };
    // The "found" message names the variant of the pattern, the "using" message the one that
    // counts in the end, and the listed version follows the latter. The values 99 and 100 sit on
    // either side of a boundary: 99 gives version 3, 100 gives version 2, and 0 gives version 1.
    const Row rows[] = {
        // No EF 00 15: the pattern stands.
        {"card", std::nullopt, 3, "found Signtrust_Card_3_2", "using Signtrust_Card_3_2"},
        {"mcard100", std::nullopt, 2, "found Signtrust_MCard_100_3_2", "using Signtrust_MCard_100_3_2"},
        // FF reads as 0: an MCard, whatever the pattern said.
        {"card", 0xFF, 1, "found Signtrust_Card_3_2", "using Signtrust_MCard_3_2"},
        {"mcard", 100, 2, "found Signtrust_MCard_3_2", "using Signtrust_MCard_100_3_2"},
        {"mcard", 99, 3, "found Signtrust_MCard_3_2", "using Signtrust_Card_3_2"},
        {"mcard100", 0, 1, "found Signtrust_MCard_100_3_2", "using Signtrust_MCard_3_2"},
    };
    for (const Row& row : rows) {
        Starcos3Card card = starcos3Card(true, row.variant);
        card.counter = row.counter;
        SimCardBench bench(starcos3TestImage(card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardTraceRecorder trace;
        const Recognised run = recognise(bench);
        ASSERT_TRUE(run.recognised) << row.variant << trace.allText();
        EXPECT_EQ(run.found.familyCode, 0x0C000000u);
        EXPECT_EQ(run.found.listed, listOf(0x0C0000B3, row.version)) << row.variant;
        EXPECT_TRUE(trace.hasMessage(row.found)) << trace.allText();
        EXPECT_TRUE(trace.hasMessage(row.used)) << trace.allText();
        EXPECT_EQ(run.found.uid, fromHex(std::string("0C 00 ") + starcos3Serial));
    }
}

TEST(Starcos32Recognition, TheVersionCommandsAndTheCounterRecord)
{
    Starcos3Card card = starcos3Card(true, "mcard");
    // Hex 20 is 32, neither 0 nor as much as 100, so the result is version 3 although the pattern
    // "mcard" alone would give 1.
    card.counter = 0x20;
    SimCardBench bench(starcos3TestImage(card));
    ASSERT_TRUE(bench.ready()) << bench.error();
    const auto probe = readyProbe<CardStarcos32TestMod>(bench);
    int version = 0;
    EXPECT_TRUE(probe->getCardVersion(version));
    EXPECT_EQ(version, 3);
    // The pattern is read first, then the counter's file 00 15 in the signature application. READ
    // RECORD asks for record 1 and then record 2.
    EXPECT_EQ(bench.commands(), (Commands{selectMf, "00 CA DF 20 00", selectSigG, "00 A4 02 0C 02 00 15",
                                          "00 B2 01 04 00", "00 B2 02 04 00"}));
}

TEST(Starcos32Recognition, WithoutItsVersionObjectNothingIsListed)
{
    struct Row {
        const char* data;
        const char* trace;
    };
    const Row rows[] = {
        {"DF 20 05 9F 67 02 01 00", "Could not find ASN1 Obj 9F68"},
        // 9F 68 inside another object counts, but its value holds no pattern.
        {"DF 20 07 9F 68 04 01 00 03 06", "Could not set card version."},
        {"", "unknown card version"},
    };
    for (const Row& row : rows) {
        Starcos3Card card = starcos3Card(true, "mcard");
        card.versionData = row.data;
        // With a known pattern this counter would select version 1. Here it must not rescue a card
        // whose version object is unusable.
        card.counter = 0x00;
        SimCardBench bench(starcos3TestImage(card));
        ASSERT_TRUE(bench.ready()) << bench.error();
        CardTraceRecorder trace;
        const Recognised run = recognise(bench);
        EXPECT_FALSE(run.recognised) << row.data;
        EXPECT_TRUE(run.found.listed.empty()) << row.data;
        // The specific reason is traced as well as the general "unknown card version" that follows
        // from it.
        EXPECT_TRUE(trace.hasMessage(row.trace)) << row.data << trace.allText();
        EXPECT_TRUE(trace.hasMessage("unknown card version")) << row.data;
    }
}

TEST(Starcos3Probes, AreNamedAfterTheirClassesAndListNothingWithoutASlot)
{
    CardStarcos3XTestMod starcos3x(nullptr);
    CardStarcos32TestMod starcos32(nullptr);
    EXPECT_EQ(starcos3x.getCardId(), 0u);
    EXPECT_EQ(starcos32.getCardId(), 0u);
    EXPECT_STREQ(starcos3x.getCardName().c_str(), "CardStarcos3XTestMod");
    EXPECT_STREQ(starcos32.getCardName().c_str(), "CardStarcos32TestMod");
    // The list goes in with an entry, so that an empty one afterwards proves getCardTypes clears
    // its output even when there is no slot to ask.
    CardTypeList types{{0x0B0000B0, 0, 1}};
    starcos3x.getCardTypes(types);
    EXPECT_TRUE(types.empty());
    types = {{0x0C0000B3, 0, 1}};
    starcos32.getCardTypes(types);
    EXPECT_TRUE(types.empty());
}

} // namespace
