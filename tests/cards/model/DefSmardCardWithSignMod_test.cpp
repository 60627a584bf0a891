// The generic signature card on the simulated card of sigTestImage: the signature directory
// 3F 00 50 15, named D2 76 00 00 66 01, with the certificate EF, PIN 81 and PUK 82. modSign is
// recorded (ModSignRecorder); every test asserts the commands the card received.
#include "cards/model/CardCertKeys.h"
#include "cards/model/CardErrorCodes.h"
#include "cards/model/DefSmardCardWithSignMod.h"
#include "crypto/TavricKey.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/ModSignRecorder.h"
#include "support/cards/SigTestCard.h"
#include "support/cards/SimCardBench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The commands are compared as text with the log of the simulated card, so spacing and upper case
// matter.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// The path form selects 3F 00 first and then sends the remainder, 50 15, without repeating the 3F
// 00.
const std::string selectByPath = "00 A4 01 0C 02 50 15";
const std::string selectByName = "00 A4 04 0C 06 D2 76 00 00 66 01";
// 81 is the PIN reference and 06 the data length; the digits follow as unpadded ASCII, '1' being
// 31.
const std::string verifyPin = "00 20 00 81 06 31 33 35 37 39 31";  // "135791"
const std::string verifyWrongPin = "00 20 00 81 06 39 37 35 33 31 39";  // "975319"
const SecretUniString pin("135791");
// Refused by the card as a current PIN, yet of valid length, so the command is really sent. It
// also serves as the new PIN in the change test.
const SecretUniString wrongPin("975319");

// Lets a table row join fixed commands with the list from readPieces(). The left operand is taken
// by value and extended, so the caller's list stays unchanged.
Commands operator+(Commands a, const Commands& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts the card object in front of a simulated card and records both sides: the commands sent, the
// events, the modSign calls and the trace. The module starts with a DF name as its directory;
// tests overwrite single module fields and call restart() before the step they measure.
class SigCardTest : public ::testing::Test {
protected:
    // The certificate on the card: a 2047-bit key, whose modulus has no sign byte.
    SigCardTest()
        : certificate(fixtureCert("rsa2047-root")), bench(sigTestImage(certificate)), card(&bench.handler(), bench.slotId())
    {
        card.module() = sigTestModule(sigTestDirectoryName());
        // The recorder returns these bytes as modSign's result, which lets a test recognise them
        // in the signature or the deciphered data.
        card.answer = fromHex("5A A5 5A A5");
    }

    // The check sits here and not in the constructor because ASSERT_TRUE returns from its
    // function; a fatal failure in SetUp also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(bench.ready()) << bench.error(); }

    // Empties the four logs but leaves the card's state and the module settings alone, so rows of
    // a table do not see each other's commands while changed module fields persist.
    void restart()
    {
        bench.clearLog();
        card.events->clearEvents();
        card.calls.clear();
        trace.clear();
    }

    // Gives the flags of the newest event, or 0 if none was logged, so a missing event fails a
    // comparison instead of reading from an empty list.
    DWORD lastEvent() const
    {
        const SeLogEvents events = card.events->events();
        return events.empty() ? 0 : events.back().flags;
    }

    // The order of these members matters: the bench image is built from the certificate, and the
    // card takes the bench's handler, so each has to be constructed before the next and destroyed
    // after it.
    ByteBuffer certificate;
    SimCardBench bench;
    ModSignRecorder<SigTestCard> card;
    CardTraceRecorder trace;
};

// ---------------------------------------------------------------------------------------------
// The signature directory

TEST_F(SigCardTest, TheSignatureDirectoryIsSelectedByPathOrByDfName)
{
    struct Row {
        const char* label;
        ByteBuffer signDfName;
        bool path;
        bool ok;
        Commands commands;
    };
    const Row rows[] = {
        {"a path from 3F 00", sigTestDirectoryPath(), true, true, {selectMf, selectByPath}},
        {"a DF name", sigTestDirectoryName(), false, true, {selectByName}},
        {"an empty name fails before sending", ByteBuffer(), false, false, {}},
        {"a name the card lacks", fromHex("D2 76 00 00 66 09"), false, false, {"00 A4 04 0C 06 D2 76 00 00 66 09"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        card.module().signDfName = row.signDfName;
        // Cleared first so that the check at the end of the loop proves the flag was set again,
        // which is expected even in the rows where the selection fails.
        card.setInitialised(false);
        restart();
        EXPECT_EQ(card.isSigDirectoryPath(), row.path);
        EXPECT_EQ(card.selectSigDirectory(), row.ok);
        EXPECT_EQ(bench.commands(), row.commands);
        EXPECT_TRUE(card.isInitialised());
    }
}

TEST_F(SigCardTest, AnEmptySignatureDirectoryFailsEveryOperationBeforeSending)
{
    card.module().signDfName.clear();
    // Deciphering is enabled so that the two decipher calls fail because of the empty directory,
    // not because the module lacks the ability.
    card.module().couldDecipher = true;
    restart();
    ByteBuffer out;
    EXPECT_FALSE(card.verify(pin));
    EXPECT_FALSE(card.changePin(pin, wrongPin));
    EXPECT_FALSE(card.readSignCert(out));
    EXPECT_FALSE(card.sign(pin, fromHex("01 02"), out));
    EXPECT_FALSE(card.sign(fromHex("01 02"), out, true));
    EXPECT_FALSE(card.decipher(pin, fromHex("01 02"), out));
    EXPECT_FALSE(card.decipher(fromHex("01 02"), out, true));
    // The empty name must be caught before anything is sent, and modSign must not be reached
    // either.
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_TRUE(card.calls.empty());
}

// ---------------------------------------------------------------------------------------------
// PIN commands

TEST_F(SigCardTest, VerifyAndChangeRunInTheSignatureDirectory)
{
    ASSERT_TRUE(card.verify(pin)) << trace.allText();
    EXPECT_EQ(bench.commands(), (Commands{selectByName, verifyPin}));
    // The flags are compared as a whole, so an additional or missing bit fails as well.
    EXPECT_EQ(lastEvent(), LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED);

    restart();
    ASSERT_TRUE(card.changePin(pin, wrongPin)) << trace.allText();
    // The data is the old PIN followed by the new one, 6 + 6 ASCII bytes, hence the length 0C.
    EXPECT_EQ(bench.commands(), (Commands{selectByName, "00 24 00 81 0C 31 33 35 37 39 31 39 37 35 33 31 39"}));

    // The old PIN's length is tested too: nothing follows the selection.
    restart();
    // Four digits are too few for this module, so the change stops locally after the directory was
    // selected and the card never sees a change command.
    EXPECT_FALSE(card.changePin(SecretUniString("1357"), pin));
    EXPECT_EQ(bench.commands(), (Commands{selectByName}));
    EXPECT_TRUE(trace.hasMessage("Incorrect Old Pin length."));
}

TEST_F(SigCardTest, TheModuleAnswersThePinQuestions)
{
    struct PinRow {
        const char* label;
        // Kind 1 asks for the PIN, 2 for the PUK and 3 for the transport PIN. The answer for the
        // PUK depends on hasResetPin, and 4 stands for an invalid kind.
        int kind;
        bool hasPuk;
        bool ok;
        BYTE reference;  // of the out record afterwards (0x55: left unchanged)
    };
    const PinRow rows[] = {
        {"the PIN", 1, true, true, 0x81},
        {"the PUK", 2, true, true, 0x82},
        {"no PUK", 2, false, false, 0x55},
        {"no transport PIN", 3, true, false, 0x55},
        {"no such kind", 4, true, false, 0x55},
    };
    for (const PinRow& row : rows) {
        SCOPED_TRACE(row.label);
        card.module().hasResetPin = row.hasPuk;
        CardModPin out;
        // The three sentinel values differ from what the module holds, so a refused question that
        // still wrote to the record would be noticed.
        out.reference = 0x55;
        out.minLength = 1;
        out.name = "sentinel";
        EXPECT_EQ(card.getCardModPin(row.kind, out), row.ok);
        EXPECT_EQ(out.reference, row.reference);
        if (!row.ok) {
            EXPECT_EQ(out.minLength, 1);
            EXPECT_EQ(out.name, UniString("sentinel"));
        }
    }

    struct ReferenceRow {
        BYTE reference;
        bool global;
        int number;
    };
    // The high bit of the reference marks a PIN as local and is left out of the number: 0x81 is
    // local number 1, 0x03 is global number 3.
    for (const ReferenceRow& row : {ReferenceRow{0x81, false, 1}, ReferenceRow{0x03, true, 3}}) {
        card.module().pin.reference = row.reference;
        // Starts with the opposite of the expected value, so a call that leaves the output
        // untouched fails.
        bool global = !row.global;
        int number = -1;
        card.getPinReference(global, number);
        EXPECT_EQ(global, row.global) << int(row.reference);
        EXPECT_EQ(number, row.number) << int(row.reference);
    }

    // Set again because the last row of the first table may have left any value here, and
    // couldResetPin answers from the PUK.
    card.module().hasResetPin = true;
    int reference = 0, minLength = 0, maxLength = 0;
    EXPECT_TRUE(card.couldResetPin(reference, minLength, maxLength));
    EXPECT_EQ((std::vector<int>{reference, minLength, maxLength}), (std::vector<int>{0x82, 8, 8}));
    EXPECT_FALSE(card.hasTransportPin(reference, minLength, maxLength));

    // The PIN-pad templates are those of the module's PIN.
    card.module().pin.reference = 0x81;
    SecureVerifyPinInfo verifyInfo;
    ASSERT_TRUE(card.getSecureVerifyBytes(verifyInfo));
    EXPECT_EQ(verifyInfo.apdu, fromHex("00 20 00 81"));
}

// ---------------------------------------------------------------------------------------------
// The certificate and its key

TEST_F(SigCardTest, TheCertificateIsReadFromItsFile)
{
    // One reading case: the directory, an optional certPath, the second byte of the file id, and
    // the content and commands expected.
    struct Row {
        const char* label;
        ByteBuffer signDfName;
        ByteBuffer certPath;
        BYTE ef;
        bool ok;
        ByteBuffer content;
        Commands commands;
    };
    // The number of read commands depends on the certificate's length, so they come from
    // readPieces(n) after a first read of 7 bytes.
    const int n = certificate.size();
    const Row rows[] = {
        {"one certificate followed by zeros", sigTestDirectoryName(), ByteBuffer(), 0x00, true, certificate,
         Commands{selectByName, "00 A4 02 00 02 C0 00 00", "00 B0 00 00 07"} + readPieces(n)},
        {"a file beginning FF FF is read whole", sigTestDirectoryPath(), ByteBuffer(), 0x01, true,
         fromHex("FF FF 01 02 03 04"),
         {selectMf, selectByPath, "00 A4 02 00 02 C0 01 00", "00 B0 00 00 06", "00 A4 02 00 02 C0 01 00",
          "00 B0 00 00 06"}},
        {"certPath replaces the signature directory", sigTestDirectoryName(), fromHex("3F 00 40 00"), 0x00, true,
         fromHex("30 03 02 01 07"),
         {selectMf, "00 A4 01 0C 02 40 00", "00 A4 02 00 02 C0 00 00", "00 B0 00 00 05", "00 B0 00 00 05"}},
        {"a missing file", sigTestDirectoryName(), ByteBuffer(), 0x02, false, ByteBuffer(),
         {selectByName, "00 A4 02 00 02 C0 02 00", "00 A4 02 00 02 C0 02 00"}},
        {"a missing directory", fromHex("D2 76 00 00 66 09"), ByteBuffer(), 0x00, false, ByteBuffer(),
         {"00 A4 04 0C 06 D2 76 00 00 66 09"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        card.module().signDfName = row.signDfName;
        card.module().certPath = row.certPath;
        // Changes the second byte of the file id: 0x01 makes the card select C0 01, and 0x02 names
        // the file that is missing.
        card.module().efSignCert[1] = row.ef;
        restart();
        // Prefilled with EE to show that the output is replaced on success and emptied on failure,
        // as the two missing rows expect.
        ByteBuffer cert = fromHex("EE");
        EXPECT_EQ(card.readSignCert(cert), row.ok) << trace.allText();
        EXPECT_EQ(cert, row.content);
        // A failed file selection is tried twice, while a failed directory selection ends the
        // reading at once.
        EXPECT_EQ(bench.commands(), row.commands);
        EXPECT_EQ(lastEvent(), row.ok ? LG_CARD_SUCCESS : LG_CARD_FAILED);
    }
}

TEST_F(SigCardTest, TheKeyOfTheCardsCertificateIsKeptOnce)
{
    // As the card service does: the certificate from the card, its key into the module.
    ByteBuffer modulus, exponent;
    // Reading the certificate does not fill the key by itself; until setPublicRsaKey is called the
    // request is refused and the trace gets the unsupported code.
    EXPECT_FALSE(card.hasPublicRsaKey());
    EXPECT_FALSE(card.getPublicRsaKey(modulus, exponent));
    EXPECT_TRUE(trace.hasCode(CERR_I_UNSUPORTED, "AllCards::readPublicRsaKey"));

    ByteBuffer cert;
    ASSERT_TRUE(card.readSignCert(cert));
    TavricKey key;
    ASSERT_TRUE(getRsaKeyFromCert(cert, key));
    ASSERT_TRUE(key.getKeyBytes(modulus, exponent));
    card.setPublicRsaKey(modulus, exponent);

    // The expected values come from the fixture key and not from the certificate, so the parsing
    // by getRsaKeyFromCert is checked too.
    const simcerts::TestKey made = simcerts::fixtureKey("rsa2047");
    const ByteBuffer expectedModulus = certBytes(made.modulus());
    const ByteBuffer expectedExponent = certBytes(made.publicExponent());
    ByteBuffer keptModulus, keptExponent;
    EXPECT_TRUE(card.hasPublicRsaKey());
    ASSERT_TRUE(card.getPublicRsaKey(keptModulus, keptExponent));
    EXPECT_EQ(keptModulus, expectedModulus);
    EXPECT_EQ(keptExponent, expectedExponent);

    // Setting an equal key again is harmless and merely leaves a message.
    card.setPublicRsaKey(expectedModulus, expectedExponent);
    EXPECT_TRUE(trace.hasMessage("publicRsaKey equal existing", "DefSmardCardWithSignMod::setPublicRsaKey"));
    // With a different exponent the first key wins: the call is reported in the trace, and the
    // exponent read back afterwards is still the original one.
    card.setPublicRsaKey(expectedModulus, fromHex("03"));
    EXPECT_TRUE(trace.hasMessage("!!! publicRsaKey !comapares existing key !!!"));
    ASSERT_TRUE(card.getPublicRsaKey(keptModulus, keptExponent));
    EXPECT_EQ(keptExponent, expectedExponent);
}

// ---------------------------------------------------------------------------------------------
// Signing and deciphering around modSign

TEST_F(SigCardTest, SignWithPinVerifiesThenSignsAndSelectsTheMfInEveryCase)
{
    struct Row {
        const char* label;
        const SecretUniString* pin;
        bool modSignSucceeds;
        bool ok;
        std::size_t calls;
        Commands commands;
    };
    const Row rows[] = {
        {"accepted PIN", &pin, true, true, 1, {selectByName, verifyPin, selectMf}},
        {"modSign fails", &pin, false, false, 1, {selectByName, verifyPin, selectMf}},
        {"wrong PIN", &wrongPin, true, false, 0, {selectByName, verifyWrongPin, selectMf}},
    };
    const ByteBuffer data = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 01 02");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        restart();
        // Makes the recorder's modSign report success or failure without sending a command, which
        // is why none appears between the PIN and the MF selection.
        card.succeed = row.modSignSucceeds;
        ByteBuffer signature;
        EXPECT_EQ(card.sign(*row.pin, data, signature), row.ok);
        EXPECT_EQ(bench.commands(), row.commands);
        // Fatal on purpose, since the entry at index 0 is read next.
        ASSERT_EQ(card.calls.size(), row.calls);
        if (row.calls == 1) {
            EXPECT_EQ(card.calls[0].data, data);
            // modSign must receive the module's own key id and signature type along with the
            // unchanged data.
            EXPECT_EQ(card.calls[0].mod.keyId, 0x84);
            EXPECT_EQ(card.calls[0].mod.signType, 0);
        }
        if (row.ok) {
            EXPECT_EQ(signature, card.answer);
        }
    }
    // Looks at the events of the last pass, because restart() clears them at the start of each
    // one; the wrong PIN row therefore has to stay last.
    EXPECT_TRUE(card.events->received(LG_CARD_PIN_WRONG, false));
}

// Without a PIN the caller is expected to have selected a directory given as a path, so nothing is
// sent for it, whereas a DF name is selected again.
TEST_F(SigCardTest, SignWithoutPinSelectsOnlyADfName)
{
    struct Row {
        const char* label;
        ByteBuffer signDfName;
        bool selectMasterAfter;
        bool ok;
        Commands commands;
    };
    const Row rows[] = {
        {"a path is taken as selected", sigTestDirectoryPath(), false, true, {}},
        {"a path, the MF afterwards", sigTestDirectoryPath(), true, true, {selectMf}},
        {"a DF name", sigTestDirectoryName(), false, true, {selectByName}},
        {"a DF name, the MF afterwards", sigTestDirectoryName(), true, true, {selectByName, selectMf}},
        {"a DF name the card lacks", fromHex("D2 76 00 00 66 09"), true, false, {"00 A4 04 0C 06 D2 76 00 00 66 09"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        card.module().signDfName = row.signDfName;
        restart();
        ByteBuffer signature;
        // If the DF name cannot be selected, signing ends there: the MF is not selected afterwards
        // even though the row asks for it.
        EXPECT_EQ(card.sign(fromHex("01 02 03"), signature, row.selectMasterAfter), row.ok);
        EXPECT_EQ(bench.commands(), row.commands);
        EXPECT_EQ(card.calls.size(), row.ok ? 1u : 0u);
        EXPECT_TRUE(trace.hasMessage("sign ()", "DefSmardCardWithSignMod::sign"));
    }
}

// The two variants test the ability at different points. With a PIN the directory is already
// selected when the refusal comes, but the PIN is not sent; without a PIN the refusal comes before
// any command.
TEST_F(SigCardTest, DecipherHandsModSignTheDecipherTypeOfADecipheringModule)
{
    struct Row {
        const char* label;
        bool withPin;
        bool couldDecipher;
        bool ok;
        Commands commands;
    };
    const Row rows[] = {
        {"with PIN", true, true, true, {selectByName, verifyPin, selectMf}},
        {"with PIN, a module that cannot decipher", true, false, false, {selectByName}},
        {"without PIN", false, true, true, {selectByName, selectMf}},
        {"without PIN, a module that cannot decipher", false, false, false, {}},
    };
    card.module().signType = 0;
    // Differs from signType so that the 3 seen by the recorder proves which of the two fields was
    // handed over.
    card.module().decipherType = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        card.module().couldDecipher = row.couldDecipher;
        restart();
        ByteBuffer plain;
        const ByteBuffer data = fromHex("A1 B2 C3");
        // The final true in the variant without a PIN asks for the MF afterwards, which is why
        // both successful rows end with that selection.
        EXPECT_EQ(row.withPin ? card.decipher(pin, data, plain) : card.decipher(data, plain, true), row.ok);
        EXPECT_EQ(bench.commands(), row.commands);
        EXPECT_EQ(card.couldDecipher(), row.couldDecipher);
        if (row.ok) {
            ASSERT_EQ(card.calls.size(), 1u);
            EXPECT_EQ(card.calls[0].mod.signType, 3);
            EXPECT_EQ(card.calls[0].data, data);
            EXPECT_EQ(plain, card.answer);
        } else {
            EXPECT_TRUE(card.calls.empty());
            EXPECT_TRUE(trace.hasMessage("could not decipher", "DefSmardCardWithSignMod::decipher"));
        }
    }
    // The card's own module keeps its signature type.
    SignMod copy;
    // The type 3 given to modSign must not stick to the card, or a later signature would run with
    // the decipher type.
    ASSERT_TRUE(card.getSignMod(copy));
    EXPECT_EQ(copy.signType, 0);
}

TEST_F(SigCardTest, TheGenericModSignIsUnsupported)
{
    // Uses the card class without the recorder, so the call reaches the generic modSign, which
    // refuses and leaves its code in the trace once.
    SigTestCard plain(&bench.handler(), bench.slotId());
    // A path together with false for the MF selection keeps sign() from sending anything itself,
    // so an empty command log shows that the generic modSign sends nothing either.
    plain.module() = sigTestModule(sigTestDirectoryPath());
    ByteBuffer signature;
    EXPECT_FALSE(plain.sign(fromHex("01"), signature, false));
    EXPECT_EQ(trace.countCode(CERR_I_UNSUPORTED, "DefSmardCardWithSignMod::modSign"), 1);
    EXPECT_TRUE(bench.commands().empty());
}

} // namespace
