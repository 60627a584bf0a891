// The Incrypto family on the simulated Camerfirma card: recognition, the PIN change after a
// VERIFY of the old PIN, the certificate's objects behind the file header, the signature as a
// raw RSA operation through PSO DECIPHER, the retry counter and the UID. Every test asserts the
// commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/incrypto/CamerfirmaEs.h"
#include "cards/families/incrypto/CamerfirmaEsTestMod.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/CertFixtures.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/incrypto/IncryptoTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The signature directory 3F 00 2F FF as a path.
const Commands selectDirectory = {"00 A4 00 0C 02 3F 00", "00 A4 01 0C 02 2F FF"};
// The PIN fills all 8 bytes under reference 90, so no padding byte appears.
const std::string verifyPin = "00 20 00 90 08 31 32 33 34 35 36 37 38";
const std::string restore = "00 22 F3 03 00";
// Sent after the restore command and before the key operation. The object 83 names key reference
// 21 in the template B8, the one for deciphering, which fits the PSO DECIPHER used for signing.
const std::string mse = "00 22 F1 B8 03 83 01 21";

// SHA-1 DigestInfo of "abc" (35 bytes).
const ByteBuffer digestInfo = familySha1DigestInfo();

// Recognition runs first here and reads the UID from the card, so the log is cleared before the
// probe is asked for its types. Without that, the check for no commands would see the commands of
// the UID.
TEST(IncryptoRecognition, TheCardTypeNeedsNoCommand)
{
    SimCardBench bench(incryptoTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;
    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
    EXPECT_EQ(found.familyCode, 0x0F000000u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x0F0000E0}));
    EXPECT_EQ(found.uid, fromHex("0F 00 0F 0A 0B 0C 0D 0E"));

    CamerfirmaEsTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    bench.clearLog();
    CardTypeList types;
    probe.getCardTypes(types);
    EXPECT_EQ(types.size(), 1u);
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CamerfirmaEsTestMod");
}

// The PIN changes for good in the first step, and the later steps rely on it: incryptoPin is then
// the wrong old PIN and "87654321" the right one.
TEST(IncryptoChangePin, TheOldPinIsVerifiedBeforeTheNewOneIsSet)
{
    FamilyCardBench incrypto(incryptoTestImage(), {0x0F0000E0, -1, 0});
    ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
    CardTraceRecorder trace;
    ASSERT_TRUE(incrypto.card->changePin(SecretUniString(incryptoPin), SecretUniString("87654321")));
    // P1 01 in the second command means that the data holds the new PIN alone. The old one went to
    // the card in the VERIFY before it.
    EXPECT_EQ(incrypto.bench.commands(),
              (selectDirectory + Commands{verifyPin, "00 24 01 90 08 38 37 36 35 34 33 32 31"}));
    EXPECT_EQ(incrypto.events->events().back().flags, LG_CARD_SUCCESS);
    EXPECT_TRUE(trace.hasMessage("command: 00 24 01 90 08 ** ** ** ** ** ** ** **")) << trace.allText();
    for (const char* value : {incryptoPin, "87654321"})
        EXPECT_FALSE(trace.containsValue(value)) << value;

    // The old PIN is refused: no change is sent.
    incrypto.forget();
    EXPECT_FALSE(incrypto.card->changePin(SecretUniString(incryptoPin), SecretUniString("11112222")));
    EXPECT_EQ(incrypto.bench.commands(), (selectDirectory + Commands{verifyPin}));
    EXPECT_TRUE(familyEventsInOrder(incrypto.events->events(), {LG_CARD_PIN_WRONG, LG_CARD_FAILED}));
    // A new PIN that is no 8-character PIN is refused before any command.
    incrypto.forget();
    // The old PIN is right, so the 4 characters of the new one cause the refusal. It comes before
    // the directory is even selected.
    EXPECT_FALSE(incrypto.card->changePin(SecretUniString("87654321"), SecretUniString("1234")));
    EXPECT_TRUE(incrypto.bench.commands().empty());
    // The counter after the wrong try, by VERIFY without data.
    int fbz = -1;
    EXPECT_TRUE(incrypto.card->getFbz(fbz));
    // One try is gone, spent by the refused VERIFY. The change refused for its length sent nothing
    // and cost none. The query carries no PIN data, so it spends no try either.
    EXPECT_EQ(fbz, 2);
    EXPECT_EQ(incrypto.bench.commands(), (selectDirectory + Commands{"00 20 00 90"}));
}

// The file is rebuilt for each row as five header bytes, the certificate and the row's tail.
// Reading goes on from object to object and stops at a 00 where the next tag would be: 16 zero
// bytes add nothing, while 30 03 02 01 05 is appended before 00 00 ends it.
TEST(IncryptoCertificate, TheObjectsFollowTheFiveByteHeader)
{
    struct Row {
        const char* name;
        sim::Bytes afterCertificate;
        ByteBuffer expected;
    };
    const Row rows[] = {
        {"one object", sim::Bytes(16, 0x00), incryptoCertificate()},
        {"two objects", sim::hex("30 03 02 01 05 00 00"), fromHex(hexText(incryptoCertificate()) + " 30 03 02 01 05")},
    };
    for (const Row& row : rows) {
        sim::CardImage image = incryptoTestImage();
        const ByteBuffer der = incryptoCertificate();
        image.find(sim::Path{0x3F00, 0x2FFF, 0x8228})->content =
            sim::concat({sim::hex("01 02 03 04 05"), sim::Bytes(der.data(), der.data() + der.size()), row.afterCertificate});
        FamilyCardBench incrypto(image, {0x0F0000E0, -1, 0});
        ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
        ByteBuffer cert;
        EXPECT_TRUE(incrypto.card->readSignCert(cert));
        EXPECT_EQ(cert, row.expected) << row.name;
        const Commands sent = incrypto.bench.commands();
        // Guards the two indexes below. Entries 0 and 1 select the directory, 2 selects the
        // certificate file and 3 is the first read.
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[2], "00 A4 02 00 02 82 28 00");
        // The first object's header is read at offset 5.
        EXPECT_EQ(sent[3], "00 B0 00 05 07");
    }

    // Without the file: true, no certificate, and the family reports success all the same.
    sim::CardImage image = incryptoTestImage();
    // Only the files below 2F FF go. The directory itself stays, so its selection still works and
    // just the certificate file is not found.
    image.find(sim::Path{0x3F00, 0x2FFF})->children.clear();
    FamilyCardBench incrypto(image, {0x0F0000E0, -1, 0});
    ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
    // A byte is put in first, so that the empty result shows readSignCert clearing the buffer.
    ByteBuffer cert = fromHex("01");
    EXPECT_TRUE(incrypto.card->readSignCert(cert));
    EXPECT_TRUE(cert.isEmpty());
    EXPECT_EQ(incrypto.events->events().back().flags, LG_CARD_SUCCESS);
}

TEST(IncryptoSign, TheBlockIsPaddedAndDecipheredAsRawRsa)
{
    FamilyCardBench incrypto(incryptoTestImage(), {0x0F0000E0, -1, 0});
    ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
    ByteBuffer signature;
    ASSERT_TRUE(incrypto.card->sign(SecretUniString(incryptoPin), digestInfo, signature));
    // 2 + 90 + 1 + 35 = 128 bytes, sent in normal order. In the command a 00 goes before the
    // block, which makes Lc 81 (129), and Le 80 asks for the 128 bytes of the signature.
    const std::string block = "00 01 " + hexText(filledBytes(90, 0xFF)) + " 00 " + hexText(digestInfo);
    EXPECT_EQ(incrypto.bench.commands(), (selectDirectory + Commands{verifyPin, restore, mse,
                                                                     "00 2A 80 86 81 00 " + block + " 80",
                                                                     "00 A4 00 0C 02 3F 00"}));
    EXPECT_EQ(signature.size(), 128);
    EXPECT_TRUE(familySignatureOpens(incryptoCertificate(), digestInfo, signature));
}

// modSign is called directly with a changed module, once for each reason to refuse. For 126 bytes
// of data the three fixed padding bytes would already make 129, one more than the block of 128
// used when the module has no modulus.
TEST(IncryptoSign, ABlockTheCommandCannotCarryIsRefusedBeforeAnyCommand)
{
    // A 2048-bit key's modulus: its 256-byte block would need Lc 257.
    const simcerts::Bytes big = simcerts::fixtureKey("ee").modulus();
    struct Row {
        const char* name;
        ByteBuffer modulus;
        ByteBuffer data;
        int signType;
        const char* trace;
    };
    const Row rows[] = {
        {"a 256-byte modulus", certBytes(big), digestInfo, 0, "modulus of 256 bytes too long"},
        {"data too long for the padding", ByteBuffer(), filledBytes(126, 0x11), 0, "data length 126 invalid"},
        {"another sign type", ByteBuffer(), digestInfo, 1, "Invalid signType 1."},
    };
    FamilyCardBench incrypto(incryptoTestImage(), {0x0F0000E0, -1, 0});
    ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
    for (const Row& row : rows) {
        incrypto.forget();
        CardTraceRecorder trace;
        // A fresh copy for each row, so that a modulus or sign type set for one row does not reach
        // the next.
        SignMod module = incrypto.module();
        module.publicKeyModulus = row.modulus;
        module.signType = row.signType;
        ByteBuffer result;
        EXPECT_FALSE(incrypto.signer()->modSign(module, row.data, result)) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.trace, "IncryptoXModifyAble::modSign")) << row.name << "\n" << trace.allText();
        EXPECT_TRUE(incrypto.bench.commands().empty()) << row.name;
        EXPECT_EQ(incrypto.events->events().back().flags, LG_CARD_FAILED);
    }
    // The card's own modulus (128 bytes) gives the block length of the default.
    ASSERT_TRUE(incrypto.card->verify(SecretUniString(incryptoPin)));
    incrypto.forget();
    SignMod module = incrypto.module();
    const sim::Bytes modulus = incryptoKey().modulus();
    module.publicKeyModulus = ByteBuffer(modulus.data(), static_cast<int>(modulus.size()));
    ByteBuffer result;
    EXPECT_TRUE(incrypto.signer()->modSign(module, digestInfo, result));
    // 17 characters are six bytes in this notation: the header, Lc 81 and the 00 before the block.
    // Lc 81 shows a block of 128 bytes. It is the last command because modSign does not select the
    // MF afterwards.
    EXPECT_EQ(incrypto.bench.commands().back().substr(0, 17), "00 2A 80 86 81 00");
}

// The result is 0F 00 and the 6 bytes read from 2F 02. The file lies directly under the MF, so the
// signature directory is not selected.
TEST(IncryptoUid, TheUidIsTheFamilyByteAndEf2F02)
{
    FamilyCardBench incrypto(incryptoTestImage(), {0x0F0000E0, -1, 0});
    ASSERT_TRUE(incrypto.init()) << incrypto.bench.error();
    ByteBuffer uid;
    ASSERT_TRUE(incrypto.card->readUID(uid));
    EXPECT_EQ(uid, fromHex("0F 00 0F 0A 0B 0C 0D 0E"));
    EXPECT_EQ(incrypto.bench.commands(), (Commands{"00 A4 00 0C 02 3F 00", "00 A4 02 00 02 2F 02 00", "00 B0 00 00 06"}));
}

TEST(IncryptoModule, TheTableHasOneModule)
{
    CamerfirmaEsTestMod probe(nullptr);
    SignMod module;
    // The modifier 2 is accepted although recognition is not involved; the id decides. With id
    // 0F0000E1 below, the same module loses its useAble flag again.
    ASSERT_TRUE(probe.setToMod(&module, CardTypeEntry{0x0F0000E0, 2, 0}));
    EXPECT_TRUE(module.useAble);
    EXPECT_STREQ(module.cardName.c_str(), "Camerfirma (DS)");
    EXPECT_EQ(module.signDfName, fromHex("3F 00 2F FF"));
    EXPECT_EQ(module.efSignCert[0], 0x82);
    EXPECT_EQ(module.efSignCert[1], 0x28);
    EXPECT_EQ(module.keyId, 0x02);
    EXPECT_EQ(module.certKeyNum, 2);
    EXPECT_EQ(module.pin.reference, 0x90);
    // Minimum and maximum are both 8, so an accepted PIN fills its block and the FF padding named
    // below has nothing to add.
    EXPECT_EQ(module.pin.minLength, 8);
    EXPECT_EQ(module.pin.maxLength, 8);
    EXPECT_EQ(module.pin.format, ascii1PINFormat);
    EXPECT_TRUE(module.pin.needsPadding);
    EXPECT_EQ(module.pin.paddingByte, 0xFF);
    EXPECT_TRUE(module.couldDecipher);
    EXPECT_FALSE(probe.setToMod(&module, CardTypeEntry{0x0F0000E1, -1, 0}));
    EXPECT_FALSE(module.useAble);
    EXPECT_TRUE(probe.isVerifyAbleKl23());
    EXPECT_FALSE(probe.isChangePinAbleKl23());
}

} // namespace
