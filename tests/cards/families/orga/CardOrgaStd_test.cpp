// The Orga card profile's own initialisation (certificate presence, PIN padding from the
// PKCS#15 PIN objects, the reset-PUK test), the created-module class, and the module-presence
// check of the family framework on an Orga card.
#include "cards/families/orga/CardOrgaCreatedMod.h"
#include "cards/families/orga/CardOrgaStd.h"
#include "sim/card/IsoCore.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/OrgaCardBench.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the second list behind the first, so the long expected sequence below can be built from
// named parts; the left operand is a copy.
Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

sim::FileNode& fileOf(sim::CardImage& image, const sim::Path& path)
{
    // The result points into the image, so the returned reference lasts no longer than the image
    // and writes to it change the card that is loaded from it later.
    sim::FileNode* node = image.find(path);
    // A mistyped path ends the test with the path in the message instead of a null pointer being
    // followed.
    if (node == nullptr)
        throw std::logic_error("no file " + sim::pathText(path));
    return *node;
}

const sim::Path dsCertificate{0x3F00, 0xDF01, 0xC000};
const sim::Path pinObjects{0x3F00, 0x5015, 0x6038};

// initCard works in three steps: it reads the first byte of the certificate, reads the PKCS#15 PIN
// objects to set the padding, and looks for the reset PUK in the PIN directory. The command list
// fixes this order.
TEST(OrgaStdInit, ChecksTheCertificateAdjustsThePaddingAndTestsThePuk)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    // Asks for ready() and not init(), because initCard itself is under test and its commands must
    // stay in the log.
    ASSERT_TRUE(orga.bench.ready()) << orga.bench.error();
    CardTraceRecorder trace;
    ASSERT_TRUE(orga.card->initCard()) << trace.allText();
    const Commands pwdD = {"00 A4 02 0C 02 00 15", "00 B2 01 04 00", "00 B2 02 04 00", "00 B2 03 04 00"};
    // The combined length of the two PIN objects decides how many READ BINARY commands the file
    // takes, so it is calculated and not written down.
    const int objects = static_cast<int>(orgaPinObject(true, 2, 6, 8).size() + orgaPinObject(false, 1, 6, 6).size());
    // The PUK 00 is global: the MF's EF 00 15 first, which names its record 2 of EF 00 16.
    const Commands expected = Commands{"00 A4 00 00 02 3F 00 00", selectApplication, "00 A4 02 00 02 C0 00 00",
                                       "00 B0 00 00 01", selectMf, "00 A4 01 0C 02 50 15", "00 A4 02 00 02 60 38 00"} +
                              readPieces(objects) + Commands{selectMf} + pwdD +
                              Commands{selectMf, "00 A4 02 0C 02 00 16", "00 B2 02 04 00"};
    EXPECT_EQ(orga.bench.commands(), expected);
    const SignMod module = orga.module();
    EXPECT_TRUE(module.pin.needsPadding);
    EXPECT_EQ(module.pin.needsPaddingUpTo, 8);
    EXPECT_TRUE(module.hasResetPin);
    // The object holds reference 02 for a PIN local to the application; with the top bit set, 02
    // becomes 82, the reference in the module.
    EXPECT_TRUE(trace.hasMessage("-------------------: found pin 82 | needsPaddingUpTo 8"));
    EXPECT_TRUE(trace.hasMessage("-------------------: reset Puk is present"));

    // Once per connection.
    orga.forget();
    EXPECT_TRUE(orga.card->initCard());
    // The second call returns the first result without asking the card again.
    EXPECT_TRUE(orga.bench.commands().empty());
}

// One byte decides: 00 and FF count as a file without a certificate, and so does a file with
// nothing to read.
TEST(OrgaStdInit, ACertificateThatIsNotThereFailsTheProfile)
{
    struct Row {
        const char* name;
        sim::Bytes content;
    };
    const Row rows[] = {
        {"first byte 00", sim::hex("00 82 01 00")},
        {"first byte FF", sim::hex("FF FF FF FF")},
        {"empty file", {}},
    };
    for (const Row& row : rows) {
        sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
        fileOf(image, dsCertificate).content = row.content;
        OrgaCardBench orga(image, 0x01000001);
        CardTraceRecorder trace;
        EXPECT_FALSE(orga.card->initCard()) << row.name;
        EXPECT_TRUE(trace.hasMessage("signature certificate not present")) << row.name;
        // The profile counts as initialised even though initCard failed, so this flag says that it
        // ran and not that it succeeded.
        EXPECT_TRUE(orga.card->isInitialised()) << row.name;
        EXPECT_EQ(orga.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << row.name;
    }
}

// Padding goes up to the stored length, but not beyond the PIN's maximum: 12 becomes 8, and 7
// stays 7. A stored length of 6 equals the minimum and needs no padding.
TEST(OrgaStdInit, TheStoredPinLengthDecidesThePadding)
{
    struct Row {
        const char* name;
        sim::Bytes objects;
        bool needsPadding;
        int needsPaddingUpTo;
    };
    // The arguments of orgaPinObject are: local to the application or not, reference, minimum
    // length, stored length and, where given, the maximum, with -1 for none.
    const Row rows[] = {
        {"stored length 12", orgaPinObject(true, 0x02, 6, 12), true, 8},
        {"stored length 7", orgaPinObject(true, 0x02, 6, 7), true, 7},
        {"stored length 6", orgaPinObject(true, 0x02, 6, 6), false, -1},
        {"no maximum after the stored length", orgaPinObject(true, 0x02, 6, 7, -1), true, 7},
        {"the reference with bit 7 already", orgaPinObject(false, 0x82, 6, 7), true, 7},
        // A global PIN 02 is another PIN: the module keeps its record.
        {"another PIN", orgaPinObject(false, 0x02, 6, 7), false, -1},
        {"no objects", sim::hex("00 00"), false, -1},
    };
    for (const Row& row : rows) {
        sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
        fileOf(image, pinObjects).content = row.objects;
        OrgaCardBench orga(image, 0x01000001);
        ASSERT_TRUE(orga.init()) << row.name;
        const SignMod module = orga.module();
        EXPECT_EQ(module.pin.needsPadding, row.needsPadding) << row.name;
        EXPECT_EQ(module.pin.needsPaddingUpTo, row.needsPaddingUpTo) << row.name;
    }
}

// The module table gives 0x01000002 a reset PIN, but the card has the last word: without an entry
// for the PUK the module loses it, and couldResetPin says no.
TEST(OrgaStdInit, APukTheCardDoesNotListIsRemovedFromTheModule)
{
    sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
    // The one entry left is for PIN 01, so the search for reference 00 finds nothing in the MF.
    fileOf(image, sim::Path{0x3F00, 0x0015}).records = {sim::hex("83 02 01 01")};
    OrgaCardBench orga(image, 0x01000002);
    CardTraceRecorder trace;
    ASSERT_TRUE(orga.card->initCard());
    EXPECT_TRUE(trace.hasMessage("testing if reset Puk is present"));
    EXPECT_TRUE(trace.hasMessage("-------------------: reset Puk is NOT present"));
    const SignMod module = orga.module();
    EXPECT_FALSE(module.hasResetPin);
    // 00 is the PUK's real reference, so a removed one is marked with FF.
    EXPECT_EQ(module.resetPin.reference, 0xFF);
    int reference = 0;
    int minLength = 0;
    int maxLength = 0;
    EXPECT_FALSE(orga.card->couldResetPin(reference, minLength, maxLength));
}

// Without the content check it is enough that the certificate file can be selected. With it the
// first byte is read too and must be 30, the tag of a SEQUENCE.
TEST(OrgaModulePresence, TheContentCheckWantsASequence)
{
    sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
    // 31 is the tag of a SET, so the file exists and has content but cannot be a certificate.
    fileOf(image, sim::Path{0x3F00, 0xDF01, 0xC500}).content = sim::hex("31 03 02 01 01");
    OrgaCardBench orga(image, 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();

    EXPECT_TRUE(orga.card->isModulePresent(0x01000002));
    // Spells out the arguments the call above leaves to their defaults, and must send the same two
    // commands.
    EXPECT_TRUE(orga.card->isModulePresent(0x01000002, -1, false));
    // certPath is empty: no path is selected, the module's directory by name is.
    EXPECT_EQ(orga.bench.commands(), (Commands{selectApplication, "00 A4 02 0C 02 C5 00", selectApplication,
                                               "00 A4 02 0C 02 C5 00"}));
    orga.forget();
    EXPECT_FALSE(orga.card->isModulePresent(0x01000002, -1, true));
    EXPECT_EQ(orga.bench.commands(), (Commands{selectApplication, "00 A4 02 0C 02 C5 00", "00 B0 00 00 01"}));
    EXPECT_TRUE(orga.card->isModulePresent(0x01000001, -1, true));
    // No such file, no such module.
    EXPECT_FALSE(orga.card->isModulePresent(0x01000009));
    // An id without a row in the module table is not present on any card.
    EXPECT_FALSE(orga.card->isModulePresent(0x0100000A));

    // The T-Brim directory is a path from the MF.
    OrgaCardBench tBrim(orgaTestImage(OrgaCardKind::tBrim), 0x01000008);
    ASSERT_TRUE(tBrim.init()) << tBrim.bench.error();
    EXPECT_TRUE(tBrim.card->isModulePresent(0x01000008, -1, true));
    EXPECT_EQ(tBrim.bench.commands(),
              (Commands{selectMf, "00 A4 01 0C 02 50 15", "00 A4 02 0C 02 45 42", "00 B0 00 00 01"}));
}

// A created module takes its data from a scanned one but has an id of its own, 0x81000000, in both
// the card id and the module record.
TEST(OrgaCreatedModule, CarriesTheScannedModuleUnderTheCreatedId)
{
    CardOrgaStd profile(nullptr, 0x01000003);
    SignMod scanned;
    ASSERT_TRUE(profile.getSignMod(scanned));
    // A name that is in no table, so it can reach the created module from the scanned record
    // alone.
    scanned.cardName = UniString("Scanned KE module");
    CardOrgaCreatedMod created(nullptr, scanned);
    EXPECT_EQ(created.getCardId(), 0x81000000u);
    EXPECT_EQ(created.getCardIdEx(), (CardTypeEntry{0x81000000, -1, 0}));
    EXPECT_STREQ(created.getCardName().c_str(), "Scanned KE module");
    SignMod module;
    ASSERT_TRUE(created.getSignMod(module));
    // The id is beyond the positive range of int, so the expected value gets the same cast as the
    // signed field.
    EXPECT_EQ(module.cardId, static_cast<int>(0x81000000));
    // Key 52 comes from the scanned module 0x01000003 and shows that the other fields are carried
    // over unchanged.
    EXPECT_EQ(module.keyId, 0x52);
    EXPECT_EQ(profile.getCardId(), 0x01000003u);
}

} // namespace
