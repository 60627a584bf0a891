// The Austrian e-card G2 family on the simulated e-card: recognition by the certificate files,
// the PIN state read by VERIFY without data, the SHA-1 signature through PSO HASH, the UID and
// the module table. Every test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/ecard/ECardAtG2.h"
#include "cards/families/ecard/ECardAtG2TestMod.h"
#include "cards/model/CardPinInitType.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/ecard/ECardTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// SELECT by application name; P2 0C asks for no answer data. The two names differ in one byte, 12
// for the signature and 13 for the authentication application.
const std::string selectDs = "00 A4 04 0C 08 D0 40 00 00 17 00 12 01";
const std::string selectAuth = "00 A4 04 0C 08 D0 40 00 00 17 00 13 01";
// Sets the template for digital signatures (B6) before the hash is sent. The 02 inside object 84
// is the key id that the module table holds for this card.
const std::string mse = "00 22 41 B6 0A 84 03 80 02 00 89 03 13 35 10";

// SHA-1 DigestInfo of "abc" (35 bytes) and its hash.
const ByteBuffer sha1Hash = fromHex("A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D");
const ByteBuffer sha1DigestInfo = familySha1DigestInfo();
// SHA-256 DigestInfo of "abc" (51 bytes).
const ByteBuffer sha256DigestInfo = fromHex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF "
                                            "EA 41 41 40 DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD");

TEST(ECardRecognition, AModuleCountsWhenItsCertificateFileBeginsWith30)
{
    struct Row {
        const char* name;
        // The directory and the file below the MF whose first byte is changed; empty leaves the
        // card as it is.
        std::vector<std::uint16_t> spoiled;
        std::vector<DWORD> ids;
    };
    const Row rows[] = {
        {"both", {}, {0x0E0000D0, 0x0E0000D1}},
        {"authentication spoiled", {0xD013, 0x2F01}, {0x0E0000D0}},
        {"signature spoiled", {0xD012, 0xC000}, {0x0E0000D1}},
    };
    for (const Row& row : rows) {
        // A fresh image for each row, because the change below would otherwise carry over into the
        // next one.
        sim::CardImage image = ecardTestImage();
        // A DER certificate begins with 30, the tag of a SEQUENCE. Turning that single byte into
        // 31 is enough for its module to drop out while the other one stays.
        if (!row.spoiled.empty())
            image.find(sim::Path{0x3F00, row.spoiled[0], row.spoiled[1]})->content[0] = 0x31;
        SimCardBench bench(image);
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilyRegistry registry;
        registerAllFamilies(registry);
        FamilyRecognition recognition(registry, &bench.handler());
        CardTraceRecorder trace;
        Recognition found;
        ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << row.name << "\n" << trace.allText();
        EXPECT_EQ(found.familyCode, 0x0E000000u);
        EXPECT_EQ(found.cardIds(), row.ids) << row.name;
        for (const RecognisedType& type : found.types)
            EXPECT_EQ(type.entry.modifier, -1);
        // The UID does not depend on the certificate files, so it is the same in the rows with a
        // spoiled file.
        EXPECT_EQ(found.uid, fromHex("0E 00 0E 01 02 03 04 05 06 07"));
    }

    // The probe's module check: application, certificate file, its first byte.
    SimCardBench bench(ecardTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    ECardAtG2TestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    probe.initCard();
    // Drops what the preparation sent, so that the list below holds the commands of getCardTypes
    // alone.
    bench.clearLog();
    CardTypeList types;
    probe.getCardTypes(types);
    // Three commands per module, and READ BINARY asks for one byte only: the check never loads a
    // whole certificate.
    EXPECT_EQ(bench.commands(), (Commands{selectDs, "00 A4 02 0C 02 C0 00", "00 B0 00 00 01", selectAuth,
                                          "00 A4 02 0C 02 2F 01", "00 B0 00 00 01"}));
    // Listing the types leaves the probe itself without a type, so it still answers with id 0 and
    // its own name.
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "ECardAtG2TestMod");
}

TEST(ECardPinState, VerifyWithoutDataTellsTriesBlockAndTransportState)
{
    // The tries and the transport flag prepare the card; the other fields are what the three
    // queries must answer.
    struct Row {
        const char* name;
        int tries;
        bool transport;
        bool counted;
        int fbz;
        int state;
        bool mustInit;
    };
    // The name of each row is the status word VERIFY returns. In 63 C3 the last digit is the
    // number of tries left. 69 84 carries no counter, so getFbz fails with -1, while 69 83 is a
    // known count of 0 and succeeds.
    const Row rows[] = {
        {"63 C3", 3, false, true, 3, CPIT_INITIALIZED, false},
        {"69 84", 3, true, false, -1, CPIT_CMD_C_OLD_NEW_ANY_LENGTH, true},
        {"69 83", 0, false, true, 0, CPIT_UNKNOWN, true},
    };
    for (const Row& row : rows) {
        sim::CardImage image = ecardTestImage();
        // Only the signature PIN 81 is changed; the other PINs of the card keep their tries.
        for (sim::PinObject& pin : image.pins)
            if (pin.reference == 0x81)
                pin.tries = row.tries;
        if (row.transport)
            image.options["transport-pins"] = "81";
        FamilyCardBench ecard(image, {0x0E0000D0, -1, 0});
        ASSERT_TRUE(ecard.init()) << ecard.bench.error();
        CardTraceRecorder trace;

        // 7 is no expected result in the table, so a getFbz that left its argument alone would be
        // noticed.
        int fbz = 7;
        EXPECT_EQ(ecard.card->getFbz(fbz), row.counted) << row.name;
        EXPECT_EQ(fbz, row.fbz) << row.name;
        EXPECT_TRUE(trace.hasMessage("FBZ = " + std::to_string(row.fbz) + "\n", "ECardAtG2ModifyAble::getFbz"))
            << trace.allText();
        int state = -1;
        EXPECT_TRUE(ecard.cardAs<ECardAtG2ModifyAble>()->isoInitPinMustPinInitialize(ecard.module(), ecard.module().pin, state));
        EXPECT_EQ(state, row.state) << row.name;
        // Starts as the opposite of the expected value, which forces the call to write its result.
        bool mustInit = !row.mustInit;
        EXPECT_TRUE(ecard.card->mustPinInitialize(mustInit));
        EXPECT_EQ(mustInit, row.mustInit) << row.name;
        // Each of the three queries selects the application and asks the card again; no state is
        // kept from the query before. VERIFY without data uses up no try.
        EXPECT_EQ(ecard.bench.commands(),
                  (Commands{selectDs, "00 20 00 81", selectDs, "00 20 00 81", selectDs, "00 20 00 81"}));
    }

    // A state that cannot be read: the selection fails.
    FamilyCardBench ecard(ecardTestImage(), {0x0E0000D0, -1, 0});
    ASSERT_TRUE(ecard.init()) << ecard.bench.error();
    // The fault hits every SELECT by name, so both queries below fail before any VERIFY is sent.
    ASSERT_TRUE(ecard.bench.addFault("header=00A404 times=every sw=6A82"));
    CardTraceRecorder trace;
    bool mustInit = true;
    EXPECT_FALSE(ecard.card->mustPinInitialize(mustInit));
    // On failure the argument is set to false although it started as true. The return value alone
    // tells "not needed" from "could not be read".
    EXPECT_FALSE(mustInit);
    EXPECT_TRUE(trace.hasMessage("!!! Function Failed Pin status unknown !!!")) << trace.allText();
    int fbz = 7;
    EXPECT_FALSE(ecard.card->getFbz(fbz));
    EXPECT_EQ(fbz, -1);
    EXPECT_EQ(ecard.events->events().back().flags, LG_CARD_FAILED);
}

TEST(ECardSign, ASha1DigestInfoIsHashedOutsideAndSignedByTheCard)
{
    FamilyCardBench ecard(ecardTestImage(), {0x0E0000D0, -1, 0});
    ASSERT_TRUE(ecard.init()) << ecard.bench.error();
    ByteBuffer signature;
    ASSERT_TRUE(ecard.card->sign(SecretUniString(ecardPin81), sha1DigestInfo, signature));
    // The PIN block starts with 2 for the format and 6 for the length, then the digits, filled
    // with F to eight bytes. In PSO HASH, Lc 16 is 22 bytes: 90 14 and the 20 hash bytes. The 15
    // bytes in front of the hash are stripped, and at the end the MF is selected again.
    EXPECT_EQ(ecard.bench.commands(),
              (Commands{selectDs, "00 20 00 81 08 26 12 34 56 FF FF FF FF", mse, "00 2A 90 A0 16 90 14 " + hexText(sha1Hash),
                        "00 2A 9E 9A 00", "00 A4 00 0C 02 3F 00"}));
    EXPECT_EQ(signature.size(), 128);
    // The opened signature contains the full DigestInfo although only the hash was sent, so the
    // card put the prefix back itself.
    EXPECT_TRUE(familySignatureOpens(ecardCertificate("ds"), sha1DigestInfo, signature));
    // The order counts: first the accepted PIN, then the success of the signature.
    EXPECT_TRUE(familyEventsInOrder(ecard.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));
}

TEST(ECardSign, WhatTheCardCannotSignIsRefusedBeforeAnyCommand)
{
    struct Row {
        const char* name;
        int signType;
        ByteBuffer data;
        const char* trace;
    };
    // Each row breaks one condition and keeps the rest valid: another hash algorithm, 19 bytes
    // where 20 are the minimum, and two sign types other than the 0 that can be signed.
    const Row rows[] = {
        {"SHA-256", 0, sha256DigestInfo, "Only SHA-1 is supported."},
        {"a cut hash", 0, ByteBuffer(sha1DigestInfo.data(), 19), "Less hash data (19 < 20)."},
        {"authentication", 1, sha1DigestInfo, "mod->signType unsupported"},
        {"the open second branch", 2, sha1DigestInfo, "mod->signType unsupported"},
    };
    FamilyCardBench ecard(ecardTestImage(), {0x0E0000D0, -1, 0});
    ASSERT_TRUE(ecard.init()) << ecard.bench.error();
    for (const Row& row : rows) {
        CardTraceRecorder trace;
        // A copy, so the changed sign type does not remain in the card's own module for the next
        // row.
        SignMod module = ecard.module();
        module.signType = row.signType;
        ByteBuffer result;
        EXPECT_FALSE(ecard.signer()->modSign(module, row.data, result)) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.trace, "ECardAtG2ModifyAble::modSign")) << row.name << "\n" << trace.allText();
        // The log is not cleared between the rows, so an empty list also confirms that none of the
        // earlier rows sent anything.
        EXPECT_TRUE(ecard.bench.commands().empty()) << row.name;
        EXPECT_EQ(ecard.events->events().back().flags, LG_CARD_FAILED);
    }

    // The modules cannot decipher.
    CardTraceRecorder trace;
    ByteBuffer plain;
    // The module table sets couldDecipher to false, and the request is turned down on this side
    // without asking the card.
    EXPECT_FALSE(ecard.card->decipher(sha1DigestInfo, plain, false));
    EXPECT_TRUE(trace.hasMessage("could not decipher")) << trace.allText();
    EXPECT_TRUE(ecard.bench.commands().empty());
}

TEST(ECardUid, TheUidIsTheFamilyByteAndEf2F02)
{
    FamilyCardBench ecard(ecardTestImage(), {0x0E0000D1, -1, 0});
    ASSERT_TRUE(ecard.init()) << ecard.bench.error();
    // The old content must be replaced, not extended: the FF may not appear in the result.
    ByteBuffer uid = fromHex("FF");
    ASSERT_TRUE(ecard.card->readUID(uid));
    EXPECT_EQ(uid, fromHex("0E 00 0E 01 02 03 04 05 06 07"));
    // This SELECT has P2 04 and asks for the file's control data, unlike the certificate check
    // with its 0C. The read then takes 8 bytes, which follow the two bytes 0E 00 in the UID of
    // ten.
    EXPECT_EQ(ecard.bench.commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 02 04 02 2F 02 00", "00 B0 00 00 08"}));
}

TEST(ECardModule, TheTableHasTheSignatureAndTheAuthenticationModule)
{
    struct Row {
        DWORD cardId;
        const char* name;
        const char* application;
        BYTE efSignCert[2];
        BYTE pin;
        int minLength;
    };
    const Row rows[] = {
        {0x0E0000D0, "e-card (DS)", "D0 40 00 00 17 00 12 01", {0xC0, 0x00}, 0x81, 6},
        {0x0E0000D1, "e-card (AUTH)", "D0 40 00 00 17 00 13 01", {0x2F, 0x01}, 0x01, 4},
    };
    // No slot handler is needed, since setToMod only fills the module from a table and talks to no
    // card.
    ECardAtG2TestMod probe(nullptr);
    for (const Row& row : rows) {
        SignMod module;
        ASSERT_TRUE(probe.setToMod(&module, CardTypeEntry{row.cardId, 3, 0}));
        EXPECT_TRUE(module.useAble);
        EXPECT_STREQ(module.cardName.c_str(), row.name);
        EXPECT_EQ(module.signDfName, fromHex(row.application));
        // An empty path means that the certificate file lies in the signature application itself,
        // with no other directory to select first.
        EXPECT_TRUE(module.certPath.isEmpty());
        EXPECT_EQ(module.efSignCert[0], row.efSignCert[0]);
        EXPECT_EQ(module.efSignCert[1], row.efSignCert[1]);
        EXPECT_EQ(module.keyId, 0x02);
        // This is the modifier 3 of the entry passed in above; the table itself gives no
        // certificate key number.
        EXPECT_EQ(module.certKeyNum, 3);
        EXPECT_EQ(module.pin.reference, row.pin);
        // The two modules differ in their shortest PIN, 6 against 4, and share the longest.
        EXPECT_EQ(module.pin.minLength, row.minLength);
        EXPECT_EQ(module.pin.maxLength, 12);
        EXPECT_EQ(module.pin.format, isoBlockPINFormat);
        EXPECT_FALSE(module.couldDecipher);
        EXPECT_FALSE(module.hasResetPin);
    }
    SignMod module;
    // The id after the last module is unknown: the call fails and the module stays unusable.
    EXPECT_FALSE(probe.setToMod(&module, CardTypeEntry{0x0E0000D2, -1, 0}));
    EXPECT_FALSE(module.useAble);
    EXPECT_TRUE(probe.isVerifyAbleKl23());
    EXPECT_TRUE(probe.isChangePinAbleKl23());
    EXPECT_FALSE(probe.cardCapability2());
}

} // namespace
