// The SECCOS family on the simulated ZKA test card (T=1): recognition through CardSeccosTestMod,
// the module table, format-2 and ASCII PINs, the retry counter of EF 00 16, the signature whose
// hash algorithm the DigestInfo and the card version choose, authentication and decipher, the
// exhausted key (69 84), the serial number, the key files, the PIN-pad templates and the
// created-module class. Every test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/seccos/CardSeccosCreatedMod.h"
#include "cards/families/seccos/CardSeccosTestMod.h"
#include "cards/families/seccos/CardZkaTestSeccos.h"
#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/seccos/SeccosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The last field is the card version, which decides how modSign announces the hash; useEntry swaps
// in other versions.
const CardTypeEntry ds{0x0600003C, -1, 0};
const CardTypeEntry auth{0x0600003D, -1, 0};
// SELECT by DF name (P1 04); P2 0C asks for no file information, so the card answers with a status
// word alone.
const std::string selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// PIN 81 "123456" in a format-2 block; PIN 03 "12345" as it is.
const std::string verifyDsPin = "00 20 00 81 08 26 12 34 56 FF FF FF FF";
const std::string verifyAuthPin = "00 20 00 03 05 31 32 33 34 35";

// A card object of the entry (with its version) on the bench's card.
void useEntry(FamilyCardBench& seccos, const CardTypeEntry& entry)
{
    // This replaces the card object the bench was constructed with, so slot id and event log have
    // to be attached again. Call it before init, which then runs on the new object.
    seccos.card.reset(new CardZkaTestSeccos(&seccos.bench.handler(), entry));
    seccos.card->setHwSlotId(seccos.bench.slotId());
    seccos.card->addLog(seccos.events.get());
}

// The hash bytes are just 40, 41, 42 and so on, since modSign needs a recognisable prefix and the
// right length, not the hash of a real message. SHA-256 gives 19 + 32 = 51 bytes.
ByteBuffer digestInfoOf(int hashAlg)
{
    ByteBuffer data = digestInfoPrefix(hashAlg);
    for (int i = 0; i < hashDigestSize(hashAlg); ++i)
        data.append(static_cast<BYTE>(0x40 + i));
    return data;
}

TEST(SeccosRecognition, EveryCardHasTheSignatureAndTheAuthenticationModule)
{
    // Both card images have to lead to the same family, modules and serial number; row19 is
    // printed on failure to tell them apart.
    for (bool row19 : {false, true}) {
        SimCardBench bench(seccosTestImage(-1, row19));
        ASSERT_TRUE(bench.ready()) << bench.error();
        FamilyRegistry registry;
        registerAllFamilies(registry);
        FamilyRecognition recognition(registry, &bench.handler());
        CardTraceRecorder trace;
        Recognition found;
        ASSERT_TRUE(recognition.recognise(bench.slotId(), found)) << trace.allText();
        EXPECT_EQ(found.familyCode, 0x06000000u);
        // The module table also knows 0x0600003E, but recognition does not list it. DS comes
        // first, and code that takes the first type relies on that order.
        EXPECT_EQ(found.listed, (CardTypeList{{0x0600003C, -1, 0}, {0x0600003D, -1, 0}}));
        ASSERT_EQ(found.types.size(), 2u);
        EXPECT_EQ(found.uid, fromHex(std::string("06 00 ") + seccosSerial));
        // readUID only: the probe asks the card nothing.
        EXPECT_EQ(bench.commands(), (Commands{selectMf, "00 A4 02 0C 02 00 03", "00 B2 01 04 00"})) << row19;
    }
    CardSeccosTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardSeccosTestMod");
}

TEST(SeccosModuleTable, ThreeModulesAndTheFamilysAnswers)
{
    // One expected module per row. signType 0 signs through the hash and signature templates, 1
    // through INTERNAL AUTHENTICATE. publicKey is the low byte of the file id 0E xx, and keyId is
    // the same number with the top bit set: 04 and 84, 02 and 82, 03 and 83.
    struct Row {
        DWORD cardId;
        const char* name;
        int signType;
        BYTE certificate;
        BYTE publicKey;
        BYTE keyId;
        BYTE pin;
        int format;
        bool couldDecipher;
    };
    const Row rows[] = {
        {0x0600003C, "SECCOS (DS)", 0, 0xC0, 0x04, 0x84, 0x81, isoBlockPINFormat, false},
        {0x0600003D, "SECCOS (AUTH)", 1, 0xC5, 0x02, 0x82, 0x03, asciiPINFormat, true},
        {0x0600003E, "SECCOS (KE)", 1, 0xC2, 0x03, 0x83, 0x03, asciiPINFormat, true},
    };
    for (const Row& row : rows) {
        // The null handler works because the module table and the family's answers are available
        // without a card.
        CardZkaTestSeccos card(nullptr, row.cardId);
        SignMod module;
        ASSERT_TRUE(card.getSignMod(module));
        EXPECT_TRUE(module.useAble);
        EXPECT_STREQ(module.cardName.c_str(), row.name);
        EXPECT_EQ(module.signType, row.signType);
        EXPECT_EQ(module.efSignCert[0], row.certificate);
        EXPECT_EQ(module.efSignCert[1], 0x00);
        EXPECT_EQ(module.efPublicKey[0], 0x0E);
        EXPECT_EQ(module.efPublicKey[1], row.publicKey);
        EXPECT_EQ(module.keyId, row.keyId);
        EXPECT_EQ(module.pin.reference, row.pin);
        EXPECT_EQ(module.pin.format, row.format);
        EXPECT_EQ(module.pin.minLength, 5);
        EXPECT_EQ(module.pin.maxLength, 12);
        EXPECT_EQ(module.couldDecipher, row.couldDecipher);
        // decipherType is compared just for modules that can decipher; for DS the test leaves its
        // value open.
        if (row.couldDecipher) {
            EXPECT_EQ(module.decipherType, 3);
        }
        EXPECT_EQ(module.signDfName, fromHex("D2 76 00 00 66 01"));
        EXPECT_EQ(card.fileSizeTag(), 0x80);
        EXPECT_EQ(card.selectFileWithInfoP2(), 0x04);
        EXPECT_TRUE(card.cardCapability2());
        EXPECT_TRUE(card.isVerifyAbleKl23());
        EXPECT_TRUE(card.isChangePinAbleKl23());
        // Starting from true shows that the call itself clears the flag, besides returning false.
        bool mustInit = true;
        EXPECT_FALSE(card.mustPinInitialize(mustInit));
        EXPECT_FALSE(mustInit);
    }
    CardZkaTestSeccos unknown(nullptr, 0x0600003F);
    SignMod module;
    // An unknown id is not reported through the return value: getSignMod still succeeds, and
    // callers have to look at useAble.
    ASSERT_TRUE(unknown.getSignMod(module));
    EXPECT_FALSE(module.useAble);

    // The TCOS 2 texts; no directory lists.
    UniString text;
    EXPECT_TRUE(unknown.getSwText(fromHex("6A 82"), text));
    EXPECT_EQ(text.c_str()[0], ' ');
    EXPECT_EQ(text.c_str()[text.length() - 1], '\n');
    CardTraceRecorder trace;
    ByteBuffer ids;
    EXPECT_FALSE(unknown.listChildEfs(ids));
    EXPECT_FALSE(unknown.listChildDfs(ids));
    // The scopes show that both calls were answered by CardTelesecModifyAble, the level that
    // supplies these two methods.
    EXPECT_EQ(trace.scopes(),
              (std::vector<std::string>{"CardTelesecModifyAble::listChildEfs", "CardTelesecModifyAble::listChildDfs"}));
}

TEST(SeccosPin, FormatTwoBlocksOrCharactersAndTheLengthLimit)
{
    {
        FamilyCardBench seccos(seccosTestImage(), ds);
        ASSERT_TRUE(seccos.init()) << seccos.bench.error();
        // verify sends no SELECT of its own here, so the directory must be current first.
        // changePin does select, which accounts for the second selectApplication in the expected
        // list.
        ASSERT_TRUE(seccos.card->selectSigDirectory());
        CardTraceRecorder trace;
        EXPECT_TRUE(seccos.card->verify(SecretUniString(seccosDsPin)));
        EXPECT_TRUE(seccos.card->changePin(SecretUniString(seccosDsPin), SecretUniString("9876543")));
        EXPECT_TRUE(seccos.card->verify(SecretUniString("9876543")));
        // CHANGE REFERENCE DATA carries the old and the new block back to back, hence Lc 10 for 16
        // bytes. Seven digits give 27 98 76 54 3F: the odd last digit shares its byte with an F of
        // the filling.
        EXPECT_EQ(seccos.bench.commands(),
                  (Commands{selectApplication, verifyDsPin, selectApplication,
                            "00 24 00 81 10 26 12 34 56 FF FF FF FF 27 98 76 54 3F FF FF FF",
                            "00 20 00 81 08 27 98 76 54 3F FF FF FF"}));
        // The PINs must not reach the trace in either form, neither as typed nor as the digit
        // pairs of the block.
        for (const char* value : {seccosDsPin, "9876543", "12 34 56", "98 76 54"})
            EXPECT_FALSE(trace.containsText(value)) << value;

        // Four digits in a block (a PIN record allowing them), and lengths the module refuses
        // before anything is sent: below 5, above 12, and 15 digits even where the record would
        // allow them.
        auto* family = seccos.cardAs<CardSeccosModifyAble>();
        ASSERT_NE(family, nullptr);
        CardModPin wide = seccos.module().pin;
        wide.minLength = 4;
        wide.maxLength = 20;
        seccos.forget();
        // The result is not asserted, because 1234 is not the card's PIN at this point; what
        // counts is the block, with 4 as its digit count.
        family->modVerify(wide, SecretUniString("1234"));
        EXPECT_EQ(seccos.bench.commands(), (Commands{"00 20 00 81 08 24 12 34 FF FF FF FF FF"}));
        seccos.forget();
        EXPECT_FALSE(seccos.card->verify(SecretUniString("1234")));
        EXPECT_FALSE(seccos.card->verify(SecretUniString("1234567890123")));
        // A block has seven bytes for digits, so 14 is the most it can hold. The widened record
        // allows 20, which leaves the block size as the limit that refuses 15.
        EXPECT_FALSE(family->modVerify(wide, SecretUniString("123456789012345")));
        EXPECT_FALSE(family->modChangePin(wide, SecretUniString("9876543"), SecretUniString("123456789012345")));
        // The four refused calls together cause one SELECT, but no VERIFY and no CHANGE REFERENCE
        // DATA, so no retry is used up.
        EXPECT_EQ(seccos.bench.commands(), (Commands{selectApplication}));
        EXPECT_TRUE(trace.hasMessage("Pin length (= 15) not valid.", "CardSeccosModifyAble::modVerify"));
        EXPECT_TRUE(trace.hasMessage("Incorrect Pin length.", "CardSeccosModifyAble::modChangePin"));
        EXPECT_EQ(seccos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
    }
    FamilyCardBench seccos(seccosTestImage(), auth);
    ASSERT_TRUE(seccos.init()) << seccos.bench.error();
    EXPECT_TRUE(seccos.card->verify(SecretUniString(seccosAuthPin)));
    // initPin goes out as CHANGE REFERENCE DATA with both PINs as plain characters and no filling:
    // 5 + 6 bytes make Lc 0B. The old PIN failing right after proves that the card took the new
    // one.
    EXPECT_TRUE(seccos.card->initPin(SecretUniString(seccosAuthPin), SecretUniString("112233")));
    EXPECT_FALSE(seccos.card->verify(SecretUniString(seccosAuthPin)));
    EXPECT_EQ(seccos.bench.commands(), (Commands{verifyAuthPin, selectApplication,
                                                 "00 24 00 03 0B 31 32 33 34 35 31 31 32 32 33 33", verifyAuthPin}));
    // The last two events belong to the one rejected verify: first the wrong PIN, then the general
    // failure.
    EXPECT_TRUE(familyEventsInOrder(seccos.events->events(),
                                    {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED,
                                     LG_CARD_PIN_WRONG, LG_CARD_FAILED}));
}

TEST(SeccosFbz, TheSecondByteOfTheFirstRecordOfEf0016)
{
    {
        FamilyCardBench seccos(seccosTestImage(), ds);
        ASSERT_TRUE(seccos.init()) << seccos.bench.error();
        ASSERT_TRUE(seccos.card->selectSigDirectory());
        // One wrong PIN first, so that the 2 read below is a counter the card has changed.
        EXPECT_FALSE(seccos.card->verify(SecretUniString("654321")));
        seccos.forget();
        int remaining = -1;
        EXPECT_TRUE(seccos.card->getFbz(remaining));
        EXPECT_EQ(remaining, 2);
        // For DS the counter file is read inside the application, whereas the authentication
        // module below selects the MF first. 00 B2 01 04 00 reads record 1.
        EXPECT_EQ(seccos.bench.commands(), (Commands{selectApplication, "00 A4 02 0C 02 00 16", "00 B2 01 04 00"}));
        EXPECT_EQ(seccos.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS, false}));
    }
    // PIN 03 is the MF's; a record of three bytes fails without a status report of its own.
    sim::CardImage image = seccosTestImage();
    // The second byte would still read as a counter of 3, so a failure here comes from the
    // record's length and not from its content.
    image.find(sim::Path{0x3F00, 0x0016})->records[0] = sim::hex("03 03 00");
    FamilyCardBench seccos(image, auth);
    ASSERT_TRUE(seccos.init()) << seccos.bench.error();
    CardTraceRecorder trace;
    // Starting from 5 shows that a failed read sets the result to -1 and does not leave the
    // caller's old value in place.
    int remaining = 5;
    EXPECT_FALSE(seccos.card->getFbz(remaining));
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(seccos.bench.commands(), (Commands{selectMf, "00 A4 02 0C 02 00 16", "00 B2 01 04 00"}));
    EXPECT_FALSE(seccos.events->received(LG_CARD_FAILED, false));
    EXPECT_FALSE(trace.hasMessage("FBZ = 3"));
}

TEST(SeccosModSign, TheHashOfTheDigestInfoAnnouncedByCardVersion)
{
    // SHA-1 below version 2 needs a single template, B6 with 80 01 12. The other rows send two, AA
    // for the hash and B6 for the signature, whose values end in the same algorithm byte: 10 for
    // SHA-1, 20 for RIPEMD-160, 30, 40 and 50 for SHA-256, SHA-384 and SHA-512.
    struct Row {
        const char* name;
        int version;
        int hashAlg;
        std::vector<std::string> announce;
    };
    const Row rows[] = {
        {"SHA-1, version 1", 1, HASH_SHA1, {"00 22 41 B6 03 80 01 12"}},
        {"SHA-1, version 0", 0, HASH_SHA1, {"00 22 41 B6 03 80 01 12"}},
        {"SHA-1, version 2", 2, HASH_SHA1, {"00 22 41 AA 04 89 02 14 10", "00 22 41 B6 05 89 03 13 23 10"}},
        {"SHA-256, version 1", 1, HASH_SHA256, {"00 22 41 AA 04 89 02 14 30", "00 22 41 B6 05 89 03 13 23 30"}},
        {"RIPEMD-160, version 1", 1, HASH_RIPEMD160, {"00 22 41 AA 04 89 02 14 20", "00 22 41 B6 05 89 03 13 23 20"}},
        {"SHA-384, version 2", 2, HASH_SHA384, {"00 22 41 AA 04 89 02 14 40", "00 22 41 B6 05 89 03 13 23 40"}},
        {"SHA-512, version 2", 2, HASH_SHA512, {"00 22 41 AA 04 89 02 14 50", "00 22 41 B6 05 89 03 13 23 50"}},
    };
    for (const Row& row : rows) {
        FamilyCardBench seccos(seccosTestImage(), ds);
        useEntry(seccos, CardTypeEntry{0x0600003C, -1, row.version});
        ASSERT_TRUE(seccos.init()) << seccos.bench.error();
        ASSERT_TRUE(seccos.card->selectSigDirectory());
        ASSERT_TRUE(seccos.card->verify(SecretUniString(seccosDsPin)));
        // Drops the SELECT and VERIFY above, so that the list compared below holds modSign's
        // commands alone.
        seccos.forget();
        const ByteBuffer data = digestInfoOf(row.hashAlg);
        const int length = hashDigestSize(row.hashAlg);
        ByteBuffer signature;
        CardTraceRecorder trace;
        ASSERT_TRUE(seccos.signer()->modSign(seccos.module(), data, signature)) << row.name << "\n" << trace.allText();
        Commands expected = row.announce;
        // PSO HASH carries the bare hash in a 90 object, without the DigestInfo prefix. Lc counts
        // tag and length too: SHA-256 gives 22 90 20 and 32 bytes, SHA-1 gives 16 90 14 and 20
        // bytes.
        expected.push_back("00 2A 90 A0 " + hexText(bytes({length + 2, 0x90, length})) + " " +
                           hexText(data.tail(data.size() - length)));
        // This command has no data field: the card signs the hash it received in the step before.
        expected.push_back("00 2A 9E 9A 00");
        EXPECT_EQ(seccos.bench.commands(), expected) << row.name;
        // The prefix was not sent, yet the signature has to open to the full DigestInfo. A
        // template announcing another algorithm would therefore show up here even if the commands
        // looked plausible.
        EXPECT_TRUE(familySignatureOpens(seccosCertificate("ds"), data, signature)) << row.name;
        for (const char* step : {"----MSE SET HASH ALG", "----set HASH", "----PSO Digitalesignatur", "success"})
            EXPECT_TRUE(trace.hasMessage(step, "CardSeccosModifyAble::modSign")) << row.name << step;
    }

    // Inputs modSign has to refuse on the host, each with the trace message that tells which check
    // stopped it.
    struct Refused {
        const char* name;
        int version;
        ByteBuffer data;
        const char* message;
    };
    const ByteBuffer sha256 = digestInfoOf(HASH_SHA256);
    const ByteBuffer sha1 = digestInfoOf(HASH_SHA1);
    // The first two rows depend on the version: SHA-384 and SHA-512 pass with version 2 above but
    // not with 0 or 1. In the cut rows the message compares the whole input with the hash length:
    // 19 prefix bytes and 5 hash bytes make 24 < 32, and 15 and 3 make 18 < 20.
    const Refused refused[] = {
        {"SHA-512, version 1", 1, digestInfoOf(HASH_SHA512), "hashEnum 4 not supported"},
        {"SHA-384, version 0", 0, digestInfoOf(HASH_SHA384), "hashEnum 3 not supported"},
        {"MD5", 2, digestInfoOf(HASH_MD5), "failed"},
        {"no DigestInfo", 2, fromHex("01 02 03 04"), "failed"},
        {"SHA-256 cut after 5 hash bytes", 1, ByteBuffer(sha256.data(), 24), "less data 24 < 32"},
        {"SHA-1 cut after 3 hash bytes", 1, ByteBuffer(sha1.data(), 18), "less data 18 < 20"},
    };
    for (const Refused& row : refused) {
        FamilyCardBench seccos(seccosTestImage(), ds);
        useEntry(seccos, CardTypeEntry{0x0600003C, -1, row.version});
        ASSERT_TRUE(seccos.init()) << seccos.bench.error();
        CardTraceRecorder trace;
        ByteBuffer signature;
        EXPECT_FALSE(seccos.signer()->modSign(seccos.module(), row.data, signature)) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.message, "CardSeccosModifyAble::modSign")) << row.name << "\n"
                                                                                   << trace.allText();
        // No PIN was verified and no directory selected, which does not matter because the refusal
        // comes before the first command.
        EXPECT_TRUE(seccos.bench.commands().empty()) << row.name;
        EXPECT_EQ(seccos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false})) << row.name;
    }
}

TEST(SeccosSign, WithPinAndAnExhaustedKey)
{
    {
        // The argument is the number of uses left in the card's key: one here, none for the
        // authentication card further down.
        FamilyCardBench seccos(seccosTestImage(1), ds);
        ASSERT_TRUE(seccos.init()) << seccos.bench.error();
        const ByteBuffer digestInfo = familySha256DigestInfo();
        ByteBuffer signature;
        ASSERT_TRUE(seccos.card->sign(SecretUniString(seccosDsPin), digestInfo, signature));
        // sign with a PIN runs the whole chain: select, verify, both templates, hash, signature,
        // and finally back to the MF.
        EXPECT_EQ(seccos.bench.commands(),
                  (Commands{selectApplication, verifyDsPin, "00 22 41 AA 04 89 02 14 30", "00 22 41 B6 05 89 03 13 23 30",
                            "00 2A 90 A0 22 90 20 " + hexText(digestInfo.tail(digestInfo.size() - 32)),
                            "00 2A 9E 9A 00", selectMf}));
        EXPECT_TRUE(familySignatureOpens(seccosCertificate("ds"), digestInfo, signature));

        // The key's one use is spent: 69 84 reports 0x100000, then 0x800000.
        seccos.forget();
        EXPECT_FALSE(seccos.card->sign(SecretUniString(seccosDsPin), digestInfo, signature));
        // Answer 5 belongs to the sixth command, PSO COMPUTE DIGITAL SIGNATURE. Selection, PIN,
        // templates and hash still succeed with a spent key.
        EXPECT_EQ(seccos.bench.answers().at(5), "69 84");
        EXPECT_TRUE(familyEventsInOrder(seccos.events->events(), {LG_CARD_SECURITY_STATUS, LG_CARD_FAILED}));
    }
    // The same for INTERNAL AUTHENTICATE and PSO DECIPHER.
    FamilyCardBench seccos(seccosTestImage(0), auth);
    ASSERT_TRUE(seccos.init()) << seccos.bench.error();
    ByteBuffer out;
    EXPECT_FALSE(seccos.card->sign(SecretUniString(seccosAuthPin), familySha256DigestInfo(), out));
    EXPECT_TRUE(familyEventsInOrder(seccos.events->events(), {LG_CARD_SECURITY_STATUS, LG_CARD_FAILED}));
    seccos.forget();
    EXPECT_FALSE(seccos.card->decipher(SecretUniString(seccosAuthPin), familyEncryptedFor(seccosKey("auth"), {1}), out));
    EXPECT_TRUE(familyEventsInOrder(seccos.events->events(), {LG_CARD_SECURITY_STATUS, LG_CARD_FAILED}));
    // Neither the failed signature nor the failed decipher may leave bytes in the output buffer.
    EXPECT_TRUE(out.isEmpty());
}

TEST(SeccosSign, AuthenticationAndDecipherOfTheAuthModule)
{
    FamilyCardBench seccos(seccosTestImage(), auth);
    ASSERT_TRUE(seccos.init()) << seccos.bench.error();
    const ByteBuffer digestInfo = familySha256DigestInfo();
    ByteBuffer signature;
    ASSERT_TRUE(seccos.card->sign(SecretUniString(seccosAuthPin), digestInfo, signature));
    // The template names key 82, and INTERNAL AUTHENTICATE then carries the whole DigestInfo: Lc
    // 33 is 19 prefix bytes and 32 hash bytes. No hash algorithm is announced, unlike with the DS
    // module.
    EXPECT_EQ(seccos.bench.commands(), (Commands{selectApplication, verifyAuthPin, "00 22 41 A4 06 84 01 82 80 01 05",
                                                 "00 88 00 00 33 " + hexText(digestInfo) + " 00", selectMf}));
    EXPECT_TRUE(familySignatureOpens(seccosCertificate("auth"), digestInfo, signature));

    // Without PIN the directory is selected (a DF name, not a path), and the decipher keeps Lc
    // counting the padding indicator.
    seccos.forget();
    const ByteBuffer cipher = familyEncryptedFor(seccosKey("auth"), {'z', 'k', 'a'});
    ByteBuffer plain;
    ASSERT_TRUE(seccos.card->decipher(cipher, plain, true));
    EXPECT_EQ(plain, fromHex("7A 6B 61"));
    // The two 81 mean different things: the first is Lc, 129 for the indicator and a 128-byte
    // cryptogram, and the second is the padding indicator itself.
    EXPECT_EQ(seccos.bench.commands(), (Commands{selectApplication, "00 22 41 B8 07 84 01 82 89 02 11 30",
                                                 "00 2A 80 86 81 81 " + hexText(cipher) + " 00", selectMf}));

    // An answer without a result is no authentication; a cryptogram that the one-byte Lc (with
    // the padding indicator) cannot carry is refused before anything is sent.
    ASSERT_TRUE(seccos.card->verify(SecretUniString(seccosAuthPin)));
    seccos.forget();
    // The injected answer is 90 00 without data, so the status word alone would pass as success;
    // modSign has to check that a signature came back.
    ASSERT_TRUE(seccos.bench.addFault("header=00880000 sw=9000"));
    EXPECT_FALSE(seccos.signer()->modSign(seccos.module(), digestInfo, signature));
    EXPECT_TRUE(signature.isEmpty());
    EXPECT_EQ(seccos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
    seccos.forget();
    SignMod decipher = seccos.module();
    // signType 3 sends modSign down the decipher path. The 255 bytes below would fit Lc by
    // themselves, but with the indicator they make 256.
    decipher.signType = 3;
    ByteBuffer tooLong;
    tooLong.resize(255, 0x11);
    EXPECT_FALSE(seccos.signer()->modSign(decipher, tooLong, plain));
    EXPECT_TRUE(seccos.bench.commands().empty());
}

TEST(SeccosFiles, SerialNumberKeyFilesAndPinPadTemplates)
{
    FamilyCardBench seccos(seccosTestImage(), ds);
    ASSERT_TRUE(seccos.init()) << seccos.bench.error();
    // readUID appends to the buffer: the 77 put in here has to stay in front of the serial number.
    // Callers that want the number alone must pass an empty buffer.
    ByteBuffer uid = fromHex("77");
    ASSERT_TRUE(seccos.card->readUID(uid));
    EXPECT_EQ(uid, fromHex(std::string("77 06 00 ") + seccosSerial));

    seccos.forget();
    ByteBuffer modulus;
    ByteBuffer exponent;
    ASSERT_TRUE(seccos.card->readPublicRsaKey(modulus, exponent));
    const sim::RsaKey& key = seccosKey("ds");
    // The key read from the card's file is compared with the key the test card was built from.
    EXPECT_EQ(hexText(modulus), sim::toHex(key.modulus()));
    EXPECT_EQ(hexText(exponent), sim::toHex(key.publicExponent()));
    EXPECT_EQ(seccos.bench.commands().front(), selectApplication);
    // The file id is the module's efPublicKey, 0E 04 for DS. P2 04 with Le 00 asks for the file
    // information, as selectFileWithInfoP2 says.
    EXPECT_EQ(seccos.bench.commands().at(1), "00 A4 02 04 02 0E 04 00");

    SecureVerifyPinInfo verify;
    SecureChangePinInfo change;
    SecureChangePinInfo init;
    ASSERT_TRUE(seccos.card->getSecureVerifyBytes(verify));
    ASSERT_TRUE(seccos.card->getSecureChangeBytes(change));
    ASSERT_TRUE(seccos.card->getSecureInitPinBytes(init));
    // The template for the reader's PIN pad has digit count 0 and FF in place of the digits. The
    // position counts from the start of the APDU: five header bytes and the control byte put the
    // first digit at 6.
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 81 08 20 FF FF FF FF FF FF FF"));
    EXPECT_EQ(verify.pinPosition, 6);
    EXPECT_EQ(verify.format, 1);
    EXPECT_EQ(change.apdu, fromHex("00 24 00 81 10 20 FF FF FF FF FF FF FF 20 FF FF FF FF FF FF FF"));
    EXPECT_EQ(change.oldPinPosition, 6);
    // The second block starts at 5 + 8 = 13, and its digits follow the control byte at 14.
    EXPECT_EQ(change.newPinPosition, 14);
    EXPECT_EQ(change.format, 1);
    EXPECT_EQ(init.apdu, change.apdu);

    seccos.forget();
    EXPECT_TRUE(seccos.card->selectSecureVerifyDirectory());
    // The MF is selected before the application, whereas selectSigDirectory sends the
    // application's SELECT alone.
    EXPECT_EQ(seccos.bench.commands(), (Commands{selectMf, selectApplication}));

    CardZkaTestSeccos authCard(nullptr, 0x0600003D);
    ASSERT_TRUE(authCard.getSecureVerifyBytes(verify));
    ASSERT_TRUE(authCard.getSecureChangeBytes(change));
    // Character PINs vary in length, so the template stops after the four header bytes, without Lc
    // or a prepared block.
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 03"));
    EXPECT_EQ(verify.format, 0);
    EXPECT_EQ(change.apdu, fromHex("00 24 00 03"));
    EXPECT_EQ(change.oldPinPosition, 6);
    // change still held the 14 of the DS template, so 0 shows that the call overwrites the
    // position.
    EXPECT_EQ(change.newPinPosition, 0);
}

TEST(SeccosCreatedModule, CopiesTheScannedModuleUnderItsCreatedId)
{
    CardZkaTestSeccos source(nullptr, 0x0600003D);
    SignMod scanned;
    ASSERT_TRUE(source.getSignMod(scanned));
    // A name the table does not contain shows that the created card uses the scanned module passed
    // to createCard and not its own table entry.
    scanned.cardName = "SECCOS from the card";
    FamilyRegistry registry;
    registerAllFamilies(registry);
    const std::unique_ptr<AllCards> card = registry.createCard(nullptr, 3, CardTypeEntry{0x86000000, -1, 0}, &scanned);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(dynamic_cast<CardSeccosCreatedMod*>(card.get()), nullptr);
    EXPECT_STREQ(card->getCardName().c_str(), "SECCOS from the card");
    // The id comes from the entry, not from the scanned module, which carries 0x0600003D; the
    // module returned below must show the new id as well.
    EXPECT_EQ(card->getCardId(), 0x86000000u);
    SignMod module;
    ASSERT_TRUE(card->getSignMod(module));
    EXPECT_EQ(static_cast<DWORD>(module.cardId), 0x86000000u);
    // Key 82 is that of the authentication module, so the remaining data was taken over along with
    // the name.
    EXPECT_EQ(module.keyId, 0x82);
}

} // namespace
