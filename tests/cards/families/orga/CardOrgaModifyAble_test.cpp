// The Orga Micardo 2.1 family's operations on the simulated Orga card: the command pairs of
// modSign in their sign and decipher shapes, the PIN commands and their status bits, the PIN
// directory files, the key counter, the public key, the UID and the status-word texts. Every
// test asserts the commands the card received.
#include "cards/families/orga/CardOrgaStd.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/OrgaCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins two expected command lists, the second after the first, so a protocol's own tail can
// follow a common start. The first list is taken by value, and the caller's list stays as it was.
Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// SHA-256 DigestInfo of "abc" (51 bytes).
const ByteBuffer digestInfo = fromHex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF EA "
                                      "41 41 40 DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD");
// VERIFY for PIN reference 82: Lc 06, then the digits 123456 as ASCII, without padding.
const std::string verifyPin82 = "00 20 00 82 06 31 32 33 34 35 36";
// The same for PIN reference 01, whose digits are 654321.
const std::string verifyPin01 = "00 20 00 01 06 36 35 34 33 32 31";
// MANAGE SECURITY ENVIRONMENT for a signature: B6 is the digital signature template, and the 50
// inside the object with tag 83 is the module's key id.
const std::string mseSignature = "00 22 41 B6 05 83 03 80 50 00";

// Whether the signature opens under the key of the card's certificate to the PKCS#1 block of
// the data.
bool opensUnderTheCertificate(CardOrgaStd& card, const ByteBuffer& data, const ByteBuffer& signature)
{
    ByteBuffer cert;
    // A certificate that cannot be read counts as a failed check. Reading it talks to the card, so
    // compare the command log before calling this.
    return card.readSignCert(cert) && familySignatureOpens(cert, data, signature);
}

// The parameter is the transmission protocol; each test of the suite runs once with T=1 and once
// with T=0.
class OrgaSign : public testing::TestWithParam<sim::Protocol> {};

// Follows sign() with a PIN from the selection of the application to the return to the master
// file, then checks the signature itself and not merely its length.
TEST_P(OrgaSign, SigningWithPinVerifiesSignsAndSelectsTheMasterFile)
{
    const bool t0 = GetParam() == sim::Protocol::T0;
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard, GetParam()), 0x01000001);
    // init() leaves the command log empty, so the expected lists below begin with the first
    // command of the operation under test.
    ASSERT_TRUE(orga.init()) << orga.bench.error();

    ByteBuffer signature;
    ASSERT_TRUE(orga.card->sign(SecretUniString(orgaPin82), digestInfo, signature));
    // Lc 33 is 51, the length of the DigestInfo.
    const std::string pso = "00 2A 9E 9A 33 " + hexText(digestInfo);
    // Under T=0 the command goes out without Le and GET RESPONSE fetches the 80 (128) bytes of the
    // signature. Under T=1 the Le 00 travels with the command and the answer comes back at once.
    const Commands expected = t0 ? Commands{selectApplication, verifyPin82, mseSignature, pso, "00 C0 00 00 80", selectMf}
                                 : Commands{selectApplication, verifyPin82, mseSignature, pso + " 00", selectMf};
    EXPECT_EQ(orga.bench.commands(), expected);
    EXPECT_EQ(signature.size(), 128);
    EXPECT_TRUE(opensUnderTheCertificate(*orga.card, digestInfo, signature));
    // The accepted PIN has to be logged before the success of the signature; the order is part of
    // the check.
    EXPECT_TRUE(eventsInOrder(orga.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));
}

// Deciphering needs the AUTH module 0x01000002 with its PIN 01 and key 51; the signature module
// refuses it, as OrgaDecipher below shows.
TEST_P(OrgaSign, DecipherWithPinSendsTheIndicatorInsideLc)
{
    const bool t0 = GetParam() == sim::Protocol::T0;
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard, GetParam()), 0x01000002);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    // "orga" in a PKCS#1 type 2 block under the AUTH key.
    const ByteBuffer data = familyEncryptedFor(orgaKey("auth"), sim::hex("6F 72 67 61"));

    ByteBuffer plain;
    ASSERT_TRUE(orga.card->decipher(SecretUniString(orgaPin01), data, plain));
    EXPECT_EQ(plain, fromHex("6F 72 67 61"));
    // The padding indicator 00 belongs to the command data, so Lc is 1 + 128 = 129, or 81.
    const std::string pso = "00 2A 80 86 81 00 " + hexText(data);
    // The B8 template selects key 51 for deciphering. The card strips the PKCS#1 padding itself,
    // so under T=0 GET RESPONSE asks for just the 4 bytes of "orga".
    EXPECT_EQ(orga.bench.commands(),
              (Commands{selectApplication, verifyPin01, "00 22 41 B8 05 83 03 80 51 00", t0 ? pso : pso + " 00"} +
               (t0 ? Commands{"00 C0 00 00 04", selectMf} : Commands{selectMf})));
}

INSTANTIATE_TEST_SUITE_P(Protocols, OrgaSign, testing::Values(sim::Protocol::T1, sim::Protocol::T0),
                         [](const testing::TestParamInfo<sim::Protocol>& info) {
                             // GoogleTest accepts letters, digits and underscores here, and the
                             // names within a suite must differ.
                             return std::string(info.param == sim::Protocol::T0 ? "T0" : "T1");
                         });

// Calls modSign directly with a changed module, so neither a PIN check nor a directory selection
// stands between the test and the command pair.
TEST(OrgaModSign, TheSignTypeChoosesTheCommandPair)
{
    struct Row {
        int signType;
        BYTE keyId;
        const char* mse;
        // Start of the second command up to the first data byte. 33 30 is Lc 51 and the first byte
        // of the DigestInfo; 34 00 30 is Lc 52, because the indicator 00 comes before the data.
        const char* second;
    };
    // The keys of the card: 50 signs, 51 authenticates and deciphers.
    const Row rows[] = {
        {0, 0x50, "00 22 41 B6 05 83 03 80 50 00", "00 2A 9E 9A 33 30"},
        {1, 0x51, "00 22 41 A4 05 83 03 80 51 00", "00 88 00 00 33 30"},
        {2, 0x51, "00 22 41 A4 05 83 03 80 51 00", "00 88 00 00 33 30"},
        {3, 0x51, "00 22 41 B8 05 83 03 80 51 00", "00 2A 80 86 34 00 30"},
    };
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    // modSign selects no directory, so the application holding the keys must be current before the
    // loop.
    ASSERT_TRUE(orga.card->selectSigDirectory());
    orga.forget();
    for (const Row& row : rows) {
        // A copy of the card's module: the changed sign type and key id reach modSign as its
        // argument and do not alter the card object.
        SignMod module = orga.module();
        module.signType = row.signType;
        module.keyId = row.keyId;
        ByteBuffer result;
        // The return value is left unchecked in this loop; the two commands sent are what counts.
        orga.card->modSign(module, digestInfo, result);
        const Commands sent = orga.bench.commands();
        // Must stop the test on another count, since the next lines index both commands.
        ASSERT_EQ(sent.size(), 2u) << row.signType;
        EXPECT_EQ(sent[0], row.mse);
        // rfind with position 0 looks at the start of the string alone, so this is a "begins with"
        // test that leaves the remaining data and Le open.
        EXPECT_EQ(sent[1].rfind(row.second, 0), 0u) << sent[1];
        orga.forget();
    }
    // No command pair for another sign type, and no Lc for data of more than 255 bytes: nothing
    // is sent.
    SignMod module = orga.module();
    module.signType = 4;
    ByteBuffer result;
    EXPECT_FALSE(orga.card->modSign(module, digestInfo, result));
    module.signType = 3;
    // 255 bytes would fit alone, but sign type 3 puts the indicator 00 in front, and 256 is one
    // more than a one-byte Lc can hold.
    EXPECT_FALSE(orga.card->modSign(module, ByteBuffer(std::vector<BYTE>(255, 0x11).data(), 255), result));
    EXPECT_TRUE(orga.bench.commands().empty());
    // A refusal before the first command is still reported as a failed card operation.
    EXPECT_TRUE(orga.events->received(LG_CARD_FAILED, false));
}

// Covers the signature command that goes wrong after the PIN was accepted: the caller gets no
// signature, the card still returns to the master file, and a blocked key is told apart from other
// failures.
TEST(OrgaModSign, AnswersWithoutSignatureFailAndABlockedKeyIsReported)
{
    struct Row {
        const char* name;
        sim::Protocol protocol;
        // The header part names the command the fault applies to by its leading bytes; raw
        // replaces the whole answer, here with 90 00 and no data, and sw gives a status word.
        const char* fault;
        bool keyBlocked;
    };
    const Row rows[] = {
        {"the status word alone", sim::Protocol::T1, "header=002A9E9A raw=9000", false},
        {"69 83 under T=1", sim::Protocol::T1, "header=002A9E9A sw=6983", true},
        {"69 83 under T=0", sim::Protocol::T0, "header=002A9E9A sw=6983", true},
    };
    for (const Row& row : rows) {
        OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard, row.protocol), 0x01000001);
        ASSERT_TRUE(orga.init()) << orga.bench.error();
        ASSERT_TRUE(orga.bench.addFault(row.fault));
        ByteBuffer signature;
        EXPECT_FALSE(orga.card->sign(SecretUniString(orgaPin82), digestInfo, signature)) << row.name;
        // In the first row the card reports success without data. The operation must fail then,
        // and not hand out an empty signature as a good one.
        EXPECT_TRUE(signature.isEmpty()) << row.name;
        // The selection of the master file is the last command on the failure path too, so the
        // next operation starts from the same place.
        EXPECT_EQ(orga.bench.commands().back(), selectMf) << row.name;
        if (row.keyBlocked) {
            // LG_CARD_KEY_BLOCKED comes in front of the general failure, as the more precise
            // reason.
            EXPECT_TRUE(eventsInOrder(orga.events->events(), {LG_CARD_KEY_BLOCKED, LG_CARD_FAILED})) << row.name;
        } else {
            EXPECT_FALSE(orga.events->received(LG_CARD_KEY_BLOCKED, false)) << row.name;
        }
        EXPECT_TRUE(orga.events->received(LG_CARD_FAILED, false)) << row.name;
    }
}

// Both overloads of decipher, with and without a PIN, must refuse before any command when the
// module cannot decipher. For the overload with a PIN this also means that no try is spent.
TEST(OrgaDecipher, AModuleThatCannotDecipherSendsNothing)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    ByteBuffer plain;
    EXPECT_FALSE(orga.card->decipher(SecretUniString(orgaPin82), digestInfo, plain));
    EXPECT_FALSE(orga.card->decipher(digestInfo, plain, true));
    EXPECT_TRUE(orga.bench.commands().empty());
    // The messages are compared as a whole and in order, so an additional trace line in decipher
    // needs a change here.
    EXPECT_EQ(trace.messages("CardOrgaModifyAble::decipher"),
              (std::vector<std::string>{"could not decipher", "decipher ()", "could not decipher"}));
}

// The wrong PIN and the blocked PIN each have their own flag in front of LG_CARD_FAILED, while 6A
// 88 gives the general failure alone. The events are compared exactly, so an additional one fails
// the row.
TEST(OrgaVerify, TheStatusWordBecomesThePinFlags)
{
    struct Row {
        const char* name;
        const char* pin;
        const char* fault;
        bool accepted;
        SeLogEvents events;
    };
    const Row rows[] = {
        {"90 00", orgaPin82, nullptr, true, {{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}}},
        {"63 C2", "999999", nullptr, false, {{LG_CARD_PIN_WRONG, false}, {LG_CARD_FAILED, false}}},
        {"69 83", orgaPin82, "header=0020 sw=6983", false, {{LG_CARD_PIN_BLOCKED, false}, {LG_CARD_FAILED, false}}},
        {"6A 88", orgaPin82, "header=0020 sw=6A88", false, {{LG_CARD_FAILED, false}}},
    };
    for (const Row& row : rows) {
        // A new card for each row, because a wrong PIN uses up a try that a later row would
        // otherwise inherit.
        OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
        ASSERT_TRUE(orga.init()) << orga.bench.error();
        ASSERT_TRUE(orga.card->selectSigDirectory());
        orga.forget();
        // Without a fault the simulated card judges the PIN itself, which gives the 90 00 and 63
        // C2 rows.
        if (row.fault != nullptr) {
            ASSERT_TRUE(orga.bench.addFault(row.fault));
        }
        EXPECT_EQ(orga.card->verify(SecretUniString(row.pin)), row.accepted) << row.name;
        EXPECT_EQ(orga.events->events(), row.events) << row.name;
        // verify() sends VERIFY and nothing else; selecting the directory is left to the caller.
        EXPECT_EQ(orga.bench.commands().size(), 1u) << row.name;
    }
    // The wrong PIN left two tries, which the PIN's EF 00 16 record shows.
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init());
    ASSERT_TRUE(orga.card->selectSigDirectory());
    ASSERT_FALSE(orga.card->verify(SecretUniString("999999")));
    // In 63 Cx the low half byte is the number of tries left, so C2 means 2.
    ASSERT_EQ(orga.bench.answers().back(), "63 C2");
    int remaining = 0;
    ASSERT_TRUE(orga.card->getFbz(remaining));
    // getFbz reads the counter from the card's file, and it has to agree with the status word of
    // the VERIFY before it.
    EXPECT_EQ(remaining, 2);
}

// The PIN may have 6 to 8 characters, so 5 and 9 lie just outside at either end. The check comes
// before the command, and a PIN of impossible length costs no try.
TEST(OrgaVerify, APinOutsideTheLengthsSendsNothing)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    EXPECT_FALSE(orga.card->verify(SecretUniString("12345")));
    EXPECT_FALSE(orga.card->verify(SecretUniString("123456789")));
    EXPECT_TRUE(orga.bench.commands().empty());
    EXPECT_EQ(trace.messages("CardOrgaModifyAble::modVerify"),
              (std::vector<std::string>{"Pin length (= 5) not valid.", "Pin length (= 9) not valid."}));
    EXPECT_TRUE(orga.events->received(LG_CARD_FAILED, false));
}

// CHANGE REFERENCE DATA carries the old and the new PIN in one data field. With padding both fill
// blocks of equal length: 8 + 8 gives Lc 10, 7 + 7 gives 0E. Without it the field is as long as
// the PINs, 6 + 7 = 0D.
TEST(OrgaChangePin, TheBlockLengthComesFromTheModulesPinRecord)
{
    struct Row {
        const char* name;
        DWORD cardId;
        bool needsPadding;
        // With padding on, -1 and the minimum length 6 both lead to the maximum of 8; a value
        // between them, such as 7, is taken as it is.
        int needsPaddingUpTo;
        const char* oldPin;
        const char* newPin;
        // The command after the selection; empty: none is sent.
        const char* command;
    };
    const Row rows[] = {
        // PIN 01 is stored as it is, PIN 82 padded with 00 to 8.
        {"without padding", 0x01000002, false, -1, "654321", "7654321",
         "00 24 00 01 0D 36 35 34 33 32 31 37 36 35 34 33 32 31"},
        {"padding up to the maximum", 0x01000001, true, -1, "123456", "234567",
         "00 24 00 82 10 31 32 33 34 35 36 00 00 32 33 34 35 36 37 00 00"},
        {"padding up to the minimum means the maximum", 0x01000001, true, 6, "123456", "234567",
         "00 24 00 82 10 31 32 33 34 35 36 00 00 32 33 34 35 36 37 00 00"},
        {"padding up to 7", 0x01000001, true, 7, "123456", "234567", "00 24 00 82 0E 31 32 33 34 35 36 00 32 33 34 35 36 37 00"},
        // An eight-character PIN does not fit a block of 7.
        {"a PIN longer than the block", 0x01000001, true, 7, "123456", "23456789", nullptr},
    };
    for (const Row& row : rows) {
        OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), row.cardId);
        ASSERT_TRUE(orga.init()) << orga.bench.error();
        CardTraceRecorder trace;
        // modChangePin works from the PIN record it is given, so the test changes a copy and
        // leaves the card's module alone.
        CardModPin pin = orga.module().pin;
        pin.needsPadding = row.needsPadding;
        pin.needsPaddingUpTo = row.needsPaddingUpTo;
        const bool changed = orga.card->modChangePin(pin, SecretUniString(row.oldPin), SecretUniString(row.newPin));
        if (row.command == nullptr) {
            EXPECT_FALSE(changed) << row.name;
            // The lengths are checked before the application is selected, so not even the
            // selection is sent for a PIN that does not fit.
            EXPECT_TRUE(orga.bench.commands().empty()) << row.name;
            EXPECT_TRUE(trace.hasMessage("Incorrect Pin length.", "CardOrgaModifyAble::modChangePin")) << row.name;
            continue;
        }
        EXPECT_EQ(orga.bench.commands(), (Commands{selectApplication, row.command})) << row.name;
        // The card takes every form of its PINs.
        EXPECT_TRUE(changed) << row.name;
        // Verifying the new PIN proves that the card stored it, which the result of the change
        // alone would not.
        EXPECT_TRUE(orga.card->verify(SecretUniString(row.newPin))) << row.name;
    }
}

// The old PIN is too short in the first call and the new one too long in the second, so both
// arguments are seen to be checked.
TEST(OrgaChangePin, BothPinsMustLieWithinTheLengths)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000002);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    EXPECT_FALSE(orga.card->changePin(SecretUniString("12345"), SecretUniString(orgaPin01)));
    EXPECT_FALSE(orga.card->initPin(SecretUniString(orgaPin01), SecretUniString("123456789")));
    // changePin and initPin select the application before the length check in modChangePin refuses
    // the PIN, which leaves one selection for each call.
    EXPECT_EQ(orga.bench.commands(), (Commands{selectApplication, selectApplication}));
    EXPECT_EQ(trace.messages("CardOrgaModifyAble::modChangePin"),
              (std::vector<std::string>{"Incorrect Pin length.", "Incorrect Pin length."}));
}

// Sends PINs through every kind of command that carries them here, then searches the trace for
// each value. The accepted and the refused PIN count alike, since a mistyped PIN also gives away
// much of the real one.
TEST(OrgaPinTrace, NoPinReachesTheTrace)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    ByteBuffer signature;
    EXPECT_TRUE(orga.card->selectSigDirectory());
    EXPECT_TRUE(orga.card->verify(SecretUniString(orgaPin82)));
    EXPECT_FALSE(orga.card->verify(SecretUniString("975319")));
    EXPECT_TRUE(orga.card->changePin(SecretUniString(orgaPin82), SecretUniString("246802")));
    // Sets the old PIN again, which the signature in the next line needs.
    EXPECT_TRUE(orga.card->initPin(SecretUniString("246802"), SecretUniString(orgaPin82)));
    EXPECT_TRUE(orga.card->sign(SecretUniString(orgaPin82), digestInfo, signature));
    // The result is not checked; the call is here to bring the PUK and another PIN past the trace.
    orga.card->resetRetryCounter(SecretUniString(orgaPuk), SecretUniString("975319"));
    // Header and Lc stay readable and one pair of stars stands for each data byte: 6 here, 16 for
    // the two padded blocks of the change below.
    EXPECT_TRUE(trace.hasMessage("command: 00 20 00 82 06 ** ** ** ** ** **")) << trace.allText();
    EXPECT_TRUE(trace.hasMessage("command: 00 24 00 82 10 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** **"));
    // Each value is looked for as plain text, as joined hex and as spaced hex: 123456 must appear
    // neither so nor as 313233343536 nor as 31 32 33 34 35 36.
    for (const char* value : {orgaPin82, "975319", "246802", orgaPuk}) {
        const std::string text(value);
        std::string hex;
        std::string spaced;
        for (char c : text) {
            // Two hex digits and the closing zero that snprintf writes.
            char two[3];
            // The cast keeps a character above 7F from becoming a negative int, which would print
            // as more than two digits.
            std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
            hex += two;
            spaced += (spaced.empty() ? "" : " ") + std::string(two);
        }
        EXPECT_FALSE(trace.containsText(text)) << text;
        EXPECT_FALSE(trace.containsText(hex)) << text;
        EXPECT_FALSE(trace.containsText(spaced)) << text;
    }
}

TEST(OrgaPinPad, TheTemplatesFollowThePinsPadding)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000002);
    SecureChangePinInfo change;
    ASSERT_TRUE(orga.card->getSecureChangeBytes(change));
    EXPECT_EQ(change.apdu, fromHex("00 24 00 01"));
    // Positions count from 1: four header bytes and Lc come first, so the data starts at byte 6.
    EXPECT_EQ(change.oldPinPosition, 6);
    // Without padding the new PIN follows directly on an old PIN of unknown length, so there is no
    // fixed position to give and the field holds 0.
    EXPECT_EQ(change.newPinPosition, 0);
    SecureVerifyPinInfo verify;
    ASSERT_TRUE(orga.card->getSecureVerifyBytes(verify));
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 01"));
    EXPECT_EQ(verify.pinPosition, 6);
    EXPECT_EQ(verify.format, 0);

    OrgaCardBench padded(orgaTestImage(OrgaCardKind::pskbw), 0x01000004);
    SecureChangePinInfo init;
    ASSERT_TRUE(padded.card->getSecureInitPinBytes(init));
    EXPECT_EQ(init.apdu, fromHex("00 24 00 01 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(init.oldPinPosition, 6);
    // With both blocks padded to 8 bytes the new PIN starts at 6 + 8 = 14, and the template
    // already holds the 16 zero bytes and their Lc 10.
    EXPECT_EQ(init.newPinPosition, 14);
    EXPECT_EQ(init.format, 0);
    // init() is not called for this card, and the templates need no command either: they come from
    // the module's PIN record.
    EXPECT_TRUE(padded.bench.commands().empty());
    EXPECT_TRUE(padded.card->cardCapability2() && padded.card->isVerifyAbleKl23() && padded.card->isChangePinAbleKl23());
    EXPECT_FALSE(padded.card->isInitPinAbleKl23());
}

// EF 00 15 of the application names the PIN 01 (record 2 of its EF 00 16); the MF's does not.
sim::CardImage pinListedInTheApplicationOnly()
{
    sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
    // An entry is tag 83 with two bytes, the PIN reference and the record number in EF 00 16. This
    // one names reference 00 and record 2, so a search for PIN 01 finds nothing in the MF.
    image.find(sim::Path{0x3F00, 0x0015})->records = {sim::hex("83 02 00 02")};
    image.find(sim::Path{0x3F00, 0xDF01, 0x0015})->records.push_back(sim::hex("83 02 01 02"));
    // Tag 90 holds the tries left, 3, and tag 91 the initialisation state, 00. The record becomes
    // number 2 of the file, the one the entry above points to.
    image.find(sim::Path{0x3F00, 0xDF01, 0x0016})->records.push_back(sim::hex("90 01 03 91 01 00"));
    return image;
}

// The search reads the entries of EF 00 15 one by one. In the MF record 1 belongs to PIN 00 and
// record 2 does not exist; in the application record 3 names PIN 01, and its record 2 of EF 00 16
// gives the counter.
TEST(OrgaPinFiles, TheRetryCounterIsFoundInTheOtherDirectoryToo)
{
    OrgaCardBench orga(pinListedInTheApplicationOnly(), 0x01000002);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    int remaining = -1;
    ASSERT_TRUE(orga.card->getFbz(remaining)) << trace.allText();
    EXPECT_EQ(remaining, 3);
    // PIN 01 is global: the MF first, then the application.
    EXPECT_EQ(orga.bench.commands(),
              (Commands{selectMf, "00 A4 02 0C 02 00 15", "00 B2 01 04 00", "00 B2 02 04 00", selectApplication,
                        "00 A4 02 0C 02 00 15", "00 B2 01 04 00", "00 B2 02 04 00", "00 B2 03 04 00", selectApplication,
                        "00 A4 02 0C 02 00 16", "00 B2 02 04 00"}));
    // The traced number is one less than the record number 02 in the READ RECORD command.
    EXPECT_TRUE(trace.hasMessage("record int Ef PwdC = 1"));
    EXPECT_TRUE(trace.hasMessage("FBZ = 3"));
    EXPECT_EQ(orga.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));

    // Tag 91 of the same record is 00: the PIN waits for its first initialisation.
    bool mustInit = false;
    ASSERT_TRUE(orga.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    EXPECT_TRUE(trace.hasMessage("!!! Pin IS NOT initialized !!!"));
}

// Without EF 00 16 the application still lists its PINs but has no state for them. Both queries
// must then fail and leave a defined value in their output argument.
TEST(OrgaPinFiles, WithoutThePinRecordThePinStateIsUnknown)
{
    sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
    image.find(sim::Path{0x3F00, 0xDF01})->children.remove_if([](const sim::FileNode& f) { return f.fid == 0x0016; });
    OrgaCardBench orga(image, 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    // Starts as true so that the false expected after the failed call can come from the call
    // alone.
    bool mustInit = true;
    EXPECT_FALSE(orga.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    EXPECT_TRUE(trace.hasMessage("!!! Function Failed Pin status unknown !!!"));
    EXPECT_EQ(orga.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
    int remaining = 0;
    EXPECT_FALSE(orga.card->getFbz(remaining));
    // -1 cannot be mistaken for a counter, whereas 0 would read as a PIN without tries left.
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(orga.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));

    // With the record, an initialised PIN (tag 91 01) and a record without tag 91.
    OrgaCardBench listed(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(listed.init());
    ASSERT_TRUE(listed.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    // The recorder was made for the first card and is still active, so it also takes the messages
    // of this one.
    EXPECT_TRUE(trace.hasMessage("!!! Pin is initialized !!!"));
    EXPECT_TRUE(listed.card->setPinInitialize());
    EXPECT_TRUE(listed.bench.commands().size() > 0);
}

// The records of EF 00 13 are read in turn until one belongs to the module's key; for key 51 that
// is record 4, and its counter is 20.
TEST(OrgaKeyCounter, TheCounterOfTheModulesKeyIsTraced)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000002);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    CardTraceRecorder trace;
    int counter = 0;
    ASSERT_TRUE(orga.card->getKeyRetryCounter(counter));
    EXPECT_EQ(counter, 20);
    EXPECT_EQ(orga.bench.commands(), (Commands{selectApplication, "00 A4 02 0C 02 00 13", "00 B2 01 04 00",
                                               "00 B2 02 04 00", "00 B2 03 04 00", "00 B2 04 04 00"}));
    EXPECT_TRUE(trace.hasMessage("retryCounter: 20", "CardOrgaModifyAble::getKeyRetryCounterFromMod"));

    // A key of another version still gives its counter; a key the file lacks gives none.
    SignMod module = orga.module();
    // The version is changed in a copy of the module, and the key id alone is enough for the
    // counter to be found.
    module.keyVersion = 7;
    ASSERT_TRUE(orga.card->getKeyRetryCounterFromMod(module, counter));
    EXPECT_EQ(counter, 20);
    module.keyId = 0x59;
    EXPECT_FALSE(orga.card->getKeyRetryCounterFromMod(module, counter));
    // The 20 of the call before must not survive: a failed search sets the counter to 0.
    EXPECT_EQ(counter, 0);
    EXPECT_TRUE(trace.hasMessage("getKeyRetryCounterFromMod (): failed"));
}

// Reads the key file of the signature module and takes modulus and exponent from the objects with
// tags 81 and 82; one without the other is no key.
TEST(OrgaPublicKey, TheKeyFileNeedsModulusAndExponent)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    ByteBuffer modulus;
    ByteBuffer exponent;
    ASSERT_TRUE(orga.card->readPublicRsaKey(modulus, exponent));
    const sim::Bytes expected = orgaKey("ds").modulus();
    EXPECT_EQ(modulus, ByteBuffer(expected.data(), static_cast<int>(expected.size())));
    EXPECT_EQ(exponent, fromHex("01 00 01"));
    EXPECT_TRUE(orga.card->hasPublicRsaKey());
    // The file has 136 bytes: 3 of tag and length with the 128 of the modulus, then 5 for the
    // exponent object. readPieces gives the READ BINARY commands for that length.
    EXPECT_EQ(orga.bench.commands(),
              Commands({selectApplication, "00 A4 02 00 02 00 60 00"}) + readPieces(136));

    // Tag 82 missing; inside the modulus only (the key file's own objects count); empty.
    for (const char* content : {"81 03 01 02 03 83 01 03", "81 05 82 03 01 00 01 83 00", "81 00 82 03 01 00 01"}) {
        sim::CardImage image = orgaTestImage(OrgaCardKind::standard);
        image.find(sim::Path{0x3F00, 0xDF01, 0x0060})->content = sim::hex(content);
        OrgaCardBench broken(image, 0x01000001);
        ASSERT_TRUE(broken.init());
        CardTraceRecorder trace;
        EXPECT_FALSE(broken.card->readPublicRsaKey(modulus, exponent)) << content;
        // Both buffers still hold the key read from the intact card, so this shows that a failed
        // read empties them.
        EXPECT_TRUE(modulus.isEmpty() && exponent.isEmpty()) << content;
        EXPECT_TRUE(trace.hasMessage("objects not found")) << content;
        EXPECT_EQ(broken.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << content;
        EXPECT_FALSE(broken.card->hasPublicRsaKey()) << content;
    }
}

// The two bytes 01 00 come from the family and the other eight from EF 2F E4 in the master file,
// which is read with Le 08.
TEST(OrgaUid, IsTheFamilyPrefixAndTheSerialFile)
{
    OrgaCardBench orga(orgaTestImage(OrgaCardKind::standard), 0x01000001);
    ASSERT_TRUE(orga.init()) << orga.bench.error();
    ByteBuffer uid;
    ASSERT_TRUE(orga.card->readUID(uid));
    EXPECT_EQ(uid, fromHex("01 00 0A 0B 0C 0D 0E 0F 10 11"));
    EXPECT_EQ(orga.bench.commands(), (Commands{selectMf, "00 A4 02 00 02 2F E4 00", "00 B0 00 00 08"}));
}

// Matches the last two bytes of the response, so 01 02 6C 10 is looked up as 6C 10. For 63 the
// second byte decides: C3 and FF have a text, 03 has none.
TEST(OrgaSwText, GivesTheFamilysTexts)
{
    struct Row {
        const char* response;
        bool found;
        const char* text;
    };
    const Row rows[] = {
        {"63 C3", true, " Update Retry Warning"},
        {"63 FF", true, " Update Retry Warning"},
        {"6A 80", true, " Password has incorrect transport format or new == old"},
        {"61 1F", true, " Response Data Available"},
        {"01 02 6C 10", true, " Wrong Le Error"},
        {"90 00", true, " No Error"},
        {"63 03", false, ""},
        {"6A 81", false, ""},
        {"90", false, "response.size () < 2"},
    };
    // Looking up a text needs no card, so the object gets no slot handler.
    CardOrgaStd card(nullptr, 0x01000001);
    for (const Row& row : rows) {
        // Filled beforehand to show that the text is replaced in every row: by the table's text,
        // by an empty one, or by the message about a response that is too short.
        UniString text("before");
        EXPECT_EQ(card.getSwText(fromHex(row.response), text), row.found) << row.response;
        EXPECT_STREQ(text.c_str(), row.text) << row.response;
    }
}

// The same SignMod is filled again and again, so a value left over from the module before would
// show, as with couldDecipher and hasResetPin on the second call.
TEST(OrgaModules, TheTableFillsTheModule)
{
    CardOrgaStd card(nullptr, 0x01000001);
    SignMod module;
    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x01000002, -1, 0}));
    EXPECT_STREQ(module.cardName.c_str(), "ORGA MICARDO 2.1 (AUTH)");
    EXPECT_EQ(module.signType, 1);
    EXPECT_EQ(module.keyId, 0x51);
    EXPECT_TRUE(module.couldDecipher);
    EXPECT_EQ(module.decipherType, 3);
    EXPECT_TRUE(module.hasResetPin);
    EXPECT_EQ(module.resetPin.reference, 0x00);
    EXPECT_TRUE(module.resetPin.needsPadding);
    EXPECT_EQ(module.pin.minLength, 6);
    EXPECT_EQ(module.pin.maxLength, 8);

    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x01000005, -1, 0}));
    EXPECT_FALSE(module.couldDecipher);
    // The type is set although the module cannot decipher, so couldDecipher is the field to ask
    // and not decipherType.
    EXPECT_EQ(module.decipherType, 3);
    EXPECT_FALSE(module.hasResetPin);
    EXPECT_TRUE(module.pin.needsPadding);

    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x01000007, -1, 0}));
    // A directory name, the ASCII bytes of "Admin"; the module 0x01000008 below has a path from
    // the master file in the same field instead.
    EXPECT_EQ(module.signDfName, fromHex("41 64 6D 69 6E"));
    EXPECT_EQ(module.efSignCert[0], 0xC0);
    EXPECT_EQ(module.efSignCert[1], 0x61);
    EXPECT_EQ(module.keyId, 0x01);

    ASSERT_TRUE(card.setToMod(&module, CardTypeEntry{0x01000008, -1, 0}));
    EXPECT_EQ(module.signDfName, fromHex("3F 00 50 15"));
    EXPECT_FALSE(module.pin.needsPadding);
    EXPECT_EQ(module.resetPin.resetMode, 1);
    EXPECT_EQ(module.resetPin.resetOption, 1);
    EXPECT_FALSE(module.resetPin.needsPadding);
    EXPECT_EQ(module.decipherType, -1);

    EXPECT_FALSE(card.setToMod(&module, CardTypeEntry{0x0100000A, -1, 0}));
    // An id without a table row also clears useAble, so the module filled before does not pass for
    // a usable one.
    EXPECT_FALSE(module.useAble);
    EXPECT_FALSE(card.setToMod(nullptr, CardTypeEntry{0x01000001, -1, 0}));
}

} // namespace
