// The ACOS family on the simulated ACOS card: recognition through CardACosXTestMod, the module
// table, the three-step signature with PSO HASH, authentication and decipher, the serial number
// and the created-module class. Every test asserts the commands the card received.
#include "cards/families/acos/CardACosX.h"
#include "cards/families/acos/CardACosXCreatedMod.h"
#include "cards/families/acos/CardACosXTestMod.h"
#include "cards/families/all/AllFamilies.h"
#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "readers/handler/HWSlotHandler.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/acos/AcosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// SELECT by application name: P1 04 announces a name, P2 0C asks for no answer data, and 07 counts
// the name bytes. The two names differ only in their last byte, 43 for DS and 4E for AUTH.
const std::string selectDsApplication = "00 A4 04 0C 07 A0 00 00 01 18 45 43";
const std::string selectAuthApplication = "00 A4 04 0C 07 A0 00 00 01 18 45 4E";
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// PIN 81 padded with 00 to 8 bytes: "123456" (DS), "1234" (AUTH).
const std::string verifyDsPin = "00 20 00 81 08 31 32 33 34 35 36 00 00";
const std::string verifyAuthPin = "00 20 00 81 08 31 32 33 34 00 00 00 00";
// The selection uses P2 00, not 0C like the others, so the card answers with file information. The
// read then takes 8 bytes from offset 0.
const std::string readSerial[] = {"00 A4 00 00 02 D0 01 00", "00 B0 00 00 08"};

// A DigestInfo with a made-up hash: the algorithm's prefix, then bytes 00, 01, 02 and so on up to
// the digest size. The hash belongs to no message, but its bytes are easy to find again in a
// command.
ByteBuffer digestInfoOf(int hashAlg)
{
    ByteBuffer data = digestInfoPrefix(hashAlg);
    for (int i = 0; i < hashDigestSize(hashAlg); ++i)
        data.append(static_cast<BYTE>(i));
    return data;
}

TEST(AcosRecognition, BothApplicationsWithTheirFilesGiveBothCardTypes)
{
    SimCardBench bench(acosTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;

    Recognition found;
    // The list of card types, the uid and the command log all come from this one call, so the
    // assertions below describe a single recognition.
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
    EXPECT_EQ(found.familyCode, 0x0A000000u);
    EXPECT_EQ(found.listed, (CardTypeList{{0x0A0000A0, -1, 0}, {0x0A0000A1, -1, 0}}));
    ASSERT_EQ(found.types.size(), 2u);
    EXPECT_EQ(found.uid, fromHex(std::string("0A 00 ") + acosSerial));
    // readUID, then the probe's selections.
    EXPECT_EQ(bench.commands(), (Commands{selectAuthApplication, readSerial[0], readSerial[1], selectDsApplication,
                                          "00 A4 00 0C 02 C0 02", selectAuthApplication, "00 A4 00 0C 02 C0 01",
                                          "00 A4 00 0C 02 D0 01"}));

    // Without EF D0 01 the card is not recognised.
    bench.clearLog();
    // The replaced image only counts after a new connection, hence the order: disconnect, load,
    // insert, connect. The log and the trace are cleared as well, so nothing from the first
    // recognition can satisfy the checks below.
    std::string error;
    ASSERT_TRUE(bench.handler().cardDisconnect(bench.slotId()));
    ASSERT_TRUE(bench.simCard().load(acosTestImage(false), error)) << error;
    bench.simCard().insert();
    ASSERT_TRUE(bench.handler().cardConnect(bench.slotId()));
    trace.clear();
    EXPECT_FALSE(recognition.recognise(bench.slotId(), found));
    // `found` still held two types from the first run; a refused recognition has to empty the
    // list.
    EXPECT_TRUE(found.listed.empty());
    EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()"));
}

TEST(AcosProbe, IsNamedAfterItsClassAndStopsAtTheFirstMissingFile)
{
    // Id and name come from the object itself, so no slot handler is needed here.
    CardACosXTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardACosXTestMod");

    sim::CardImage image = acosTestImage();
    // The application's directory stays in the image and only its files go. Its selection
    // therefore still succeeds, and the probe fails on C0 02, the first file it looks for.
    image.find(sim::Path{0x3F00, 0x4543})->children.clear();
    SimCardBench bench(image);
    ASSERT_TRUE(bench.ready()) << bench.error();
    CardACosXTestMod onCard(&bench.handler());
    onCard.setHwSlotId(bench.slotId());
    // The list starts with an entry so that an empty result proves getCardTypes cleared it, not
    // merely that it added nothing.
    CardTypeList types{{0x0A0000A0, -1, 0}};
    onCard.getCardTypes(types);
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(bench.commands(), (Commands{selectDsApplication, "00 A4 00 0C 02 C0 02"}));
}

TEST(AcosModuleTable, BothModulesAndTheFamilysAnswers)
{
    // One row per usable module. The fields that differ between DS and AUTH are columns; values
    // common to both are written out in the loop.
    struct Row {
        DWORD cardId;
        const char* name;
        int signType;
        const char* application;
        BYTE certificate;
        int pinMinimum;
        bool couldDecipher;
    };
    const Row rows[] = {
        {0x0A0000A0, "ACOS DS", 0, "A0 00 00 01 18 45 43", 0x02, 6, false},
        {0x0A0000A1, "ACOS AUTH", 1, "A0 00 00 01 18 45 4E", 0x01, 4, true},
    };
    for (const Row& row : rows) {
        // A null handler is enough, since the module table and the capability answers need no
        // card.
        CardACosX card(nullptr, row.cardId);
        SignMod module;
        ASSERT_TRUE(card.getSignMod(module));
        EXPECT_TRUE(module.useAble);
        EXPECT_STREQ(module.cardName.c_str(), row.name);
        EXPECT_EQ(module.signType, row.signType);
        EXPECT_EQ(module.signDfName, fromHex(row.application));
        // The certificate file id is checked in two bytes: C0 02 for DS and C0 01 for AUTH, the
        // same files the probe selects during recognition.
        EXPECT_EQ(module.efSignCert[0], 0xC0);
        EXPECT_EQ(module.efSignCert[1], row.certificate);
        EXPECT_EQ(module.keyId, 0x88);
        EXPECT_EQ(module.pin.reference, 0x81);
        // Only the minimum differs, 6 or 4. Both PINs are padded to 8 bytes, which is why the
        // VERIFY commands above carry length 08 for "1234" as well as for "123456".
        EXPECT_EQ(module.pin.minLength, row.pinMinimum);
        EXPECT_EQ(module.pin.maxLength, 8);
        EXPECT_TRUE(module.pin.needsPadding);
        EXPECT_EQ(module.pin.needsPaddingUpTo, 8);
        EXPECT_EQ(module.pin.format, asciiPINFormat);
        EXPECT_EQ(module.couldDecipher, row.couldDecipher);
        if (row.couldDecipher) {
            EXPECT_EQ(module.decipherType, 2);
        }
        EXPECT_TRUE(card.cardCapability2());
        EXPECT_TRUE(card.isVerifyAbleKl23());
        EXPECT_TRUE(card.isChangePinAbleKl23());
        EXPECT_FALSE(card.isInitPinAbleKl23());
        EXPECT_TRUE(card.isSigDirectoryPath());
        EXPECT_EQ(card.fileSizeTag(), 0x80);
        EXPECT_EQ(card.selectFileP1(), 0x00);
        EXPECT_EQ(card.selectDirectoryP1(), 0x00);
        EXPECT_EQ(card.selectFileWithInfoP2(), 0x00);
        EXPECT_EQ(card.selectDirectoryWithInfoP2(), 0x00);
    }
    // 0x0A0000A2 has a name but no module.
    CardACosX ke(nullptr, 0x0A0000A2);
    SignMod module;
    // getSignMod succeeds even without a module, so its return value alone doesn't say that the
    // card can sign; a caller has to look at useAble too.
    ASSERT_TRUE(ke.getSignMod(module));
    EXPECT_FALSE(module.useAble);
}

TEST(AcosSign, ASha256SignatureHashesOnTheCardThenSigns)
{
    FamilyCardBench acos(acosTestImage(), {0x0A0000A0, -1, 0});
    ASSERT_TRUE(acos.init()) << acos.bench.error();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    // The hash is the last 32 bytes of the DigestInfo. Only these go to the card, in the PSO HASH
    // command.
    const std::string hash = hexText(digestInfo.tail(digestInfo.size() - 32));

    ByteBuffer signature;
    ASSERT_TRUE(acos.card->sign(SecretUniString(acosDsPin), digestInfo, signature));
    // The order matters: application, PIN, then MANAGE SECURITY ENVIRONMENT naming key 88 and
    // algorithm 34, the hash (20 is 32 bytes), and the signature command, which carries no data
    // because the card already holds the hash. The master file is selected at the end.
    EXPECT_EQ(acos.bench.commands(), (Commands{selectDsApplication, verifyDsPin, "00 22 81 B6 06 84 01 88 80 01 34",
                                               "00 2A 90 81 20 " + hash, "00 2A 9E 9A 00", selectMf}));
    // The signature must open to the whole DigestInfo although the card got only the hash, so the
    // card has added the prefix itself.
    EXPECT_TRUE(familySignatureOpens(acosCertificate("ds"), digestInfo, signature));
    EXPECT_TRUE(familyEventsInOrder(acos.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));

    // Without PIN nothing is selected: the family counts its directories as paths (the caller
    // verified the PIN in the application).
    ASSERT_TRUE(acos.card->verify(SecretUniString(acosDsPin)));
    // Clears the log after VERIFY, so that the list below shows only what sign sends.
    acos.forget();
    ASSERT_TRUE(acos.card->sign(digestInfo, signature, false));
    EXPECT_EQ(acos.bench.commands(),
              (Commands{"00 22 81 B6 06 84 01 88 80 01 34", "00 2A 90 81 20 " + hash, "00 2A 9E 9A 00"}));
}

TEST(AcosModSign, TheHashChoosesTheCodeAndOnlyTheHashGoesToTheCard)
{
    struct Row {
        int hashAlg;
        const char* code;
    };
    FamilyCardBench acos(acosTestImage(), {0x0A0000A0, -1, 0});
    ASSERT_TRUE(acos.init()) << acos.bench.error();
    // One verification serves the whole loop, because modSign sends neither a selection nor a PIN.
    ASSERT_TRUE(acos.card->verify(SecretUniString(acosDsPin)));
    const SignMod module = acos.module();
    // SHA-1 and RIPEMD-160 share code 14, so the card can't tell them apart; both digests are 20
    // bytes long.
    for (const Row& row : {Row{HASH_SHA1, "14"}, Row{HASH_RIPEMD160, "14"}, Row{HASH_SHA224, "24"}, Row{HASH_SHA256, "34"}}) {
        acos.forget();
        const ByteBuffer data = digestInfoOf(row.hashAlg);
        const int length = hashDigestSize(row.hashAlg);
        ByteBuffer signature;
        // The card signs the DigestInfo of its own hash code: RIPEMD-160 comes back as SHA-1.
        EXPECT_TRUE(acos.signer()->modSign(module, data, signature)) << row.hashAlg;
        // The length byte follows the digest: 14 for 20 bytes, 1C for SHA-224's 28 and 20 for
        // SHA-256's 32. Each run needs three commands, with the algorithm code as the last byte of
        // the first one.
        EXPECT_EQ(acos.bench.commands(),
                  (Commands{std::string("00 22 81 B6 06 84 01 88 80 01 ") + row.code,
                            "00 2A 90 81 " + hexText(bytes({length})) + " " + hexText(data.tail(data.size() - length)),
                            "00 2A 9E 9A 00"}))
            << row.hashAlg;
    }

    // Inputs modSign has to turn down by itself, with the message that tells the reasons apart.
    struct Refused {
        const char* name;
        ByteBuffer data;
        const char* message;
    };
    // The SHA-256 prefix has 19 bytes, so a cut at 24 leaves 5 hash bytes. The algorithm is still
    // recognised, but the 32 bytes it calls for exceed the 24 present.
    const ByteBuffer sha256 = familySha256DigestInfo();
    const Refused refused[] = {
        {"MD5", digestInfoOf(HASH_MD5), "unsupported hash alg"},
        {"SHA-384", digestInfoOf(HASH_SHA384), "unsupported hash alg"},
        {"SHA-256 cut after 5 hash bytes", ByteBuffer(sha256.data(), 24), "hashSize:32 > 24:signData.size ()"},
    };
    for (const Refused& row : refused) {
        acos.forget();
        // A fresh recorder for each row, so a message from an earlier row can't make this one
        // pass.
        CardTraceRecorder trace;
        ByteBuffer signature;
        EXPECT_FALSE(acos.signer()->modSign(module, row.data, signature)) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.message, "ACosXModifyAble::modSign")) << row.name << "\n" << trace.allText();
        EXPECT_TRUE(trace.hasMessage("failed", "ACosXModifyAble::modSign")) << row.name;
        // The refusal comes before the first command, yet a failure event is still reported.
        EXPECT_TRUE(acos.bench.commands().empty()) << row.name;
        EXPECT_TRUE(acos.events->received(LG_CARD_FAILED, false)) << row.name;
    }
}

TEST(AcosSign, AuthenticationAndDecipherOfTheAuthModule)
{
    FamilyCardBench auth(acosTestImage(), {0x0A0000A1, -1, 0});
    ASSERT_TRUE(auth.init()) << auth.bench.error();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(auth.card->sign(SecretUniString(acosAuthPin), digestInfo, signature));
    // Here the whole DigestInfo travels: 33 is 51 bytes, 19 of prefix and 32 of hash. INTERNAL
    // AUTHENTICATE replaces the two PSO commands of the DS module, and the security environment
    // uses template A4 instead of B6.
    EXPECT_EQ(auth.bench.commands(), (Commands{selectAuthApplication, verifyAuthPin, "00 22 41 A4 06 84 01 88 80 01 01",
                                               "00 88 10 00 33 " + hexText(digestInfo) + " 00", selectMf}));
    EXPECT_TRUE(familySignatureOpens(acosCertificate("auth"), digestInfo, signature));

    auth.forget();
    const ByteBuffer cipher = familyEncryptedFor(acosKey("auth"), {'a', 'c', 'o', 's'});
    ByteBuffer plain;
    ASSERT_TRUE(auth.card->decipher(SecretUniString(acosAuthPin), cipher, plain));
    EXPECT_EQ(plain, fromHex("61 63 6F 73"));
    // Length 81 is 129: one leading 00 byte and the 128 bytes of the cryptogram. The environment
    // changes to template B8 and algorithm 02, while key 88 stays.
    EXPECT_EQ(auth.bench.commands(), (Commands{selectAuthApplication, verifyAuthPin, "00 22 41 B8 06 84 01 88 80 01 02",
                                               "00 2A 80 86 81 00 " + hexText(cipher) + " 00", selectMf}));

    // The DS module cannot decipher: refused before anything is sent.
    FamilyCardBench ds(acosTestImage(), {0x0A0000A0, -1, 0});
    ASSERT_TRUE(ds.init()) << ds.bench.error();
    EXPECT_FALSE(ds.card->decipher(SecretUniString(acosDsPin), cipher, plain));
    EXPECT_TRUE(ds.bench.commands().empty());
    // The refused call must end with a plain failure event even though the card was never asked.
    EXPECT_EQ(ds.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

TEST(AcosUid, TheSerialNumberOfTheAuthApplication)
{
    FamilyCardBench acos(acosTestImage(), {0x0A0000A0, -1, 0});
    ASSERT_TRUE(acos.init()) << acos.bench.error();
    // The old content FF must be gone afterwards: readUID replaces the buffer and doesn't append
    // to it.
    ByteBuffer uid = fromHex("FF");
    ASSERT_TRUE(acos.card->readUID(uid));
    EXPECT_EQ(uid, fromHex(std::string("0A 00 ") + acosSerial));
    // The card object is a DS one, yet the serial number is read in the AUTH application. That
    // application stays selected on the card, as no further selection follows.
    EXPECT_EQ(acos.bench.commands(), (Commands{selectAuthApplication, readSerial[0], readSerial[1]}));
    // The module of the card object stays its own.
    EXPECT_EQ(static_cast<DWORD>(acos.module().cardId), 0x0A0000A0u);
}

TEST(AcosCreatedModule, CopiesTheScannedModuleUnderItsCreatedId)
{
    CardACosX source(nullptr, 0x0A0000A1);
    SignMod scanned;
    ASSERT_TRUE(source.getSignMod(scanned));
    // The name is changed so that it differs from the table's "ACOS AUTH"; finding it in the
    // created card proves that the scanned module was used and not the table.
    scanned.cardName = "ACOS from the card";
    FamilyRegistry registry;
    registerAllFamilies(registry);
    // The entry's id 0x8A000000 makes the registry build the created-module class, and the scanned
    // module supplies the content.
    const std::unique_ptr<AllCards> card = registry.createCard(nullptr, 3, CardTypeEntry{0x8A000000, -1, 0}, &scanned);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(dynamic_cast<CardACosXCreatedMod*>(card.get()), nullptr);
    EXPECT_STREQ(card->getCardName().c_str(), "ACOS from the card");
    EXPECT_EQ(card->getCardId(), 0x8A000000u);
    SignMod module;
    ASSERT_TRUE(card->getSignMod(module));
    // The copy takes the created id, not the scanned 0x0A0000A1, while the application name stays
    // as scanned.
    EXPECT_EQ(static_cast<DWORD>(module.cardId), 0x8A000000u);
    EXPECT_EQ(module.signDfName, scanned.signDfName);
}

} // namespace
