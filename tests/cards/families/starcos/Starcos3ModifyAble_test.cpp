// The STARCOS 3.x and 3.2 families' operations on the simulated cards: the names and
// signature counters of the card variants, the signature, authentication and decipher commands
// (chained under 3.x, extended under 3.2), the record reading with its 6C retry, the UID, the
// key files, the PIN state and first PIN initialisation of 3.2, and the module tables. Every
// test asserts the commands the card received.
#include "cards/families/starcos/CardStarcos32Post.h"
#include "cards/families/starcos/CardStarcos3XCreatedMod.h"
#include "cards/families/starcos/CardStarcos3XPost.h"
#include "cards/model/CardPinInitType.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/starcos/Starcos3TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// SELECT by file identifier (P1 = 00), unlike the two selections below, which go by application
// name (P1 = 04).
const std::string selectMf = "00 A4 00 0C 02 3F 00";
const std::string selectESign = "00 A4 04 0C 0A A0 00 00 01 67 45 53 49 47 4E";
const std::string selectSigG = "00 A4 04 0C 06 D2 76 00 00 66 01";
// The PINs in their format-2 blocks.
const std::string verify3xSignaturePin = "00 20 00 81 08 25 13 57 9F FF FF FF FF";
// The first byte holds the format 2 and the number of digits: 25 above is five digits with an F
// filling the half byte, 26 here is six. F fills the block up to eight bytes.
const std::string verify32SignaturePin = "00 20 00 81 08 26 13 57 90 FF FF FF FF";
// Reference 01 is the PIN of the authentication and decipher modules; 81 in the two commands above
// belongs to the signature module.
const std::string verifyGlobalPin = "00 20 00 01 08 26 24 68 10 FF FF FF FF";
// The SHA-1 value of "abc", 20 bytes (14 in hex). The RIPEMD-160 test borrows the same bytes,
// since the card only signs the value it is given.
const std::string sha1Hash = "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D";

// SHA-1 signature commands of STARCOS 3.x with the key 84.
const Commands sign3xSha1 = {"00 22 41 AA 03 80 01 10", "00 22 41 B6 08 84 01 84 89 03 13 23 10",
                             "00 2A 90 A0 16 90 14 " + sha1Hash, "00 2A 9E 9A 00"};

// ByteBuffer counts in int, so the size is cast; the largest buffer made here has 65535 bytes.
ByteBuffer bytesOf(const std::vector<BYTE>& bytes)
{
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

// Names and limits must follow from the table entry alone: the rows share one default image, even
// those with 3.2 ids, and the card is never initialised.
TEST(Starcos3Names, TheSignatureModuleNamesItsVariant)
{
    struct Row {
        CardTypeEntry entry;
        const char* name;
        // Expected in familyValue1: how many signatures one PIN verification allows, with -1 for
        // no limit.
        int maxSignatures;
    };
    // The third number of an entry chooses the variant: 3 is a Card with one signature, 2 an MCard
    // 100, and anything else an M-Card. For the other modules it changes neither name nor limit.
    const Row rows[] = {
        {{0x0B0000B0, 0, 3}, "Starcos DS CARD", 1},
        {{0x0B0000B0, 0, 2}, "Starcos DS MCARD 100", 100},
        {{0x0B0000B0, 0, 1}, "Starcos DS M-CARD", -1},
        // Any other version is an MCard.
        {{0x0B0000B0, 1, 0}, "Starcos DS M-CARD", -1},
        {{0x0C0000B3, 0, 3}, "Starcos 3.2 DS CARD", 1},
        // Only the signature modules count signatures.
        {{0x0B0000B1, 0, 3}, "Starcos AUTH", -1},
        {{0x0C0000B5, 0, 2}, "Starcos 3.2 KE", -1},
    };
    for (const Row& row : rows) {
        FamilyCardBench card(starcos3TestImage(), row.entry);
        ASSERT_NE(card.card, nullptr);
        EXPECT_STREQ(card.card->getCardName().c_str(), row.name) << row.name;
        const SignMod module = card.module();
        EXPECT_STREQ(module.cardName.c_str(), row.name) << row.name;
        EXPECT_EQ(module.familyValue1, row.maxSignatures) << row.name;
        // familyValue2 counts the signatures made since the last verification and starts at zero.
        EXPECT_EQ(module.familyValue2, 0) << row.name;
    }
}

// The key number is added to a base for each module. Authentication starts at certificate C5 00,
// public key 0E 11 and key 86, so number 7 gives C5 07, 0E 18 and 8D. Signature starts at C0 00,
// 0E 01 and 84; decipher at C2 00, 0E 21 and 93.
TEST(Starcos3ModuleTable, KeyNumbersChooseFilesAndKeys)
{
    struct Row {
        CardTypeEntry entry;
        // False for entries outside the table: key number 8 for authentication, 2 or -1 for the
        // signature, and an unknown card id.
        bool listed;
        std::string dfName;
        std::string certificate;
        std::string publicKey;
        BYTE keyId;
        BYTE pin;
        int minLength;
        // Chooses the command modSign uses: 0 computes a digital signature, 1 an internal
        // authentication, and -1 means the module cannot sign.
        int signType;
        bool decipher;
    };
    const std::string eSign = "A0 00 00 01 67 45 53 49 47 4E";
    const Row rows[] = {
        {{0x0B0000B0, 1, 0}, true, eSign, "C0 01", "0E 02", 0x85, 0x81, 5, 0, false},
        {{0x0B0000B1, 7, 0}, true, eSign, "C5 07", "0E 18", 0x8D, 0x01, 5, 1, true},
        {{0x0B0000B2, 3, 0}, true, eSign, "C2 03", "0E 24", 0x96, 0x01, 5, 1, true},
        {{0x0C0000B3, 0, 0}, true, "D2 76 00 00 66 01", "C0 00", "0E 01", 0x84, 0x81, 6, 0, false},
        {{0x0C0000B4, 2, 0}, true, eSign, "C5 02", "0E 13", 0x88, 0x01, 6, 1, true},
        {{0x0C0000B5, 7, 0}, true, eSign, "C2 07", "0E 28", 0x9A, 0x01, 6, -1, true},
        {{0x0B0000B1, 8, 0}, false, "", "", "", 0, 0, 0, 0, false},
        {{0x0B0000B0, 2, 0}, false, "", "", "", 0, 0, 0, 0, false},
        {{0x0B0000B0, -1, 0}, false, "", "", "", 0, 0, 0, 0, false},
        {{0x0C0000B6, 0, 0}, false, "", "", "", 0, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        // The second hex digit of the id is the family: B for 3.x, C for 3.2.
        const bool is32 = (row.entry.cardId & 0x0F000000) == 0x0C000000;
        // The card is opened with key number 0 and the row's entry goes only to setToMod.
        // Otherwise a row that must be refused could not get a card to ask.
        FamilyCardBench card(starcos3TestImage(), {is32 ? 0x0C0000B3u : 0x0B0000B0u, 0, 0});
        ASSERT_NE(card.card, nullptr);
        SignMod module;
        const bool listed = card.card->setToMod(&module, row.entry);
        EXPECT_EQ(listed, row.listed) << std::hex << row.entry.cardId << " " << row.entry.modifier;
        // A refused entry must also leave the module marked as not usable.
        EXPECT_EQ(module.useAble, row.listed);
        // The remaining columns of a refused row are only fillers.
        if (!row.listed)
            continue;
        EXPECT_EQ(module.signDfName, fromHex(row.dfName));
        EXPECT_EQ(ByteBuffer(module.efSignCert, 2), fromHex(row.certificate));
        EXPECT_EQ(ByteBuffer(module.efPublicKey, 2), fromHex(row.publicKey));
        EXPECT_EQ(module.keyId, row.keyId);
        EXPECT_EQ(module.certKeyNum, row.entry.modifier);
        EXPECT_EQ(module.pin.reference, row.pin);
        EXPECT_EQ(module.pin.minLength, row.minLength);
        EXPECT_EQ(module.pin.maxLength, 8);
        EXPECT_EQ(module.pin.format, isoBlockPINFormat);
        EXPECT_EQ(module.resetPin.resetMode, 1);
        EXPECT_EQ(module.signType, row.signType);
        EXPECT_EQ(module.couldDecipher, row.decipher);
        // decipherType is compared only where the module can decipher.
        if (row.decipher) {
            EXPECT_EQ(module.decipherType, 2);
        }
        // Only 3.2 has a transport PIN. It shares the reference of the real PIN but has exactly
        // five digits, while the real one needs at least six, so the two cannot be confused by
        // length.
        EXPECT_EQ(module.hasTransportPin, is32);
        if (is32) {
            EXPECT_EQ(module.transportPin.reference, row.pin);
            EXPECT_EQ(module.transportPin.minLength, 5);
            EXPECT_EQ(module.transportPin.maxLength, 5);
        }
    }
}

// An MCard signs without limit; a Card once per PIN verification, whose MSE RESTORE starts the
// count again (00 22 F3 01, with P3 00 under T=0).
TEST(Starcos3Counter, ACardSignsOncePerVerification)
{
    const ByteBuffer data = familySha1DigestInfo();
    {
        FamilyCardBench mcard(starcos3TestImage(starcos3Card(false, "mcard")), {0x0B0000B0, 0, 1});
        ASSERT_TRUE(mcard.init()) << mcard.bench.error();
        ASSERT_TRUE(mcard.card->verify(SecretUniString(starcos3SignaturePin)));
        // Drops the log of init and verify, so that the count below covers the signatures alone.
        mcard.forget();
        ByteBuffer signature;
        for (int i = 0; i < 3; ++i) {
            // modSign neither selects a directory nor verifies a PIN; it relies on the state that
            // init and verify left on the card.
            EXPECT_TRUE(mcard.signer()->modSign(mcard.module(), data, signature)) << i;
            EXPECT_TRUE(familySignatureOpens(starcos3Certificate("ds"), data, signature));
        }
        // Three signatures of four commands each make 12, so no verification came in between.
        EXPECT_EQ(mcard.bench.commands().size(), 3 * sign3xSha1.size());
    }
    for (sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        const std::string restore = protocol == sim::Protocol::T0 ? "00 22 F3 01 00" : "00 22 F3 01";
        FamilyCardBench card(starcos3TestImage(starcos3Card(false, "card", protocol)), {0x0B0000B0, 0, 3});
        ASSERT_TRUE(card.init()) << card.bench.error();
        CardTraceRecorder trace;
        ByteBuffer signature;
        // The overload with a PIN runs the whole sequence: select the directory, restore, verify,
        // sign, and go back to the master file at the end.
        ASSERT_TRUE(card.card->sign(SecretUniString(starcos3SignaturePin), data, signature)) << trace.allText();
        EXPECT_TRUE(familySignatureOpens(starcos3Certificate("ds"), data, signature));
        Commands expected{selectESign, restore, verify3xSignaturePin};
        expected.insert(expected.end(), sign3xSha1.begin(), sign3xSha1.end());
        expected.push_back(selectMf);
        EXPECT_EQ(card.bench.commands(), expected);
        // The count now equals the limit of 1, which is what blocks the next signature.
        EXPECT_EQ(card.module().familyValue2, 1);

        // The second signature needs the PIN again: refused before anything is sent.
        card.forget();
        // The overload without a PIN still selects the directory first. The count is checked in
        // modSign before the security environment is set, so none of the signing commands goes
        // out.
        EXPECT_FALSE(card.card->sign(data, signature, false));
        EXPECT_TRUE(trace.hasMessage("cureSSEC (1) >= maxSSEC (1) => need verify pin",
                                     "Starcos3XModifyAble::modSign"));
        // The security status event must come before the failure event.
        EXPECT_TRUE(familyEventsInOrder(card.events->events(), {LG_CARD_SECURITY_STATUS, LG_CARD_FAILED}));
        EXPECT_EQ(card.bench.commands(), (Commands{selectESign}));

        // A verification restores the environment and allows the next one.
        card.forget();
        ASSERT_TRUE(card.card->verify(SecretUniString(starcos3SignaturePin)));
        // A successful verification puts the count back to zero.
        EXPECT_EQ(card.module().familyValue2, 0);
        ASSERT_TRUE(card.card->sign(data, signature, false));
        // The directory appears twice because verify and sign each select it. This overload of
        // sign does not return to the master file afterwards.
        expected = {selectESign, restore, verify3xSignaturePin, selectESign};
        expected.insert(expected.end(), sign3xSha1.begin(), sign3xSha1.end());
        EXPECT_EQ(card.bench.commands(), expected);
    }
}

// The simulated Card refuses a second signature on its own: the counter keeps the program from
// asking. A failed MSE RESTORE fails the verification before VERIFY.
TEST(Starcos3Counter, AFailedRestoreStopsTheVerification)
{
    // An MCard 100 has a limit too, so its verification starts with the MSE RESTORE.
    FamilyCardBench card(starcos3TestImage(starcos3Card(false, "mcard100")), {0x0B0000B0, 0, 2});
    ASSERT_TRUE(card.init()) << card.bench.error();
    // The fault matches the first three header bytes, 00 22 F3, and answers 6A 88 in place of the
    // card.
    ASSERT_TRUE(card.bench.addFault("header=0022F3 sw=6A88"));
    EXPECT_FALSE(card.card->verify(SecretUniString(starcos3SignaturePin)));
    // No VERIFY follows the failed restore, so the PIN loses no try.
    EXPECT_EQ(card.bench.commands(), (Commands{selectESign, "00 22 F3 01"}));
    EXPECT_TRUE(card.events->received(LG_CARD_FAILED, false));
}

TEST(Starcos3XSign, OnlySha1AndRipemd160AreHashedOnTheCard)
{
    // An M-Card has no limit, so the single verification below lasts for the whole test.
    FamilyCardBench ds(starcos3TestImage(), {0x0B0000B0, 0, 1});
    ASSERT_TRUE(ds.init()) << ds.bench.error();
    ASSERT_TRUE(ds.card->verify(SecretUniString(starcos3SignaturePin)));
    ds.forget();
    CardTraceRecorder trace;
    ByteBuffer signature;
    // RIPEMD-160: code 20, descriptor 13 23 20.
    const ByteBuffer ripemd = fromHex("30 21 30 09 06 05 2B 24 03 02 01 05 00 04 14 " + sha1Hash);
    // The hash bytes are cut out of the DigestInfo and sent alone under tag 90. The algorithm
    // survives only in the codes of the two MSE commands.
    EXPECT_TRUE(ds.signer()->modSign(ds.module(), ripemd, signature)) << trace.allText();
    EXPECT_TRUE(familySignatureOpens(starcos3Certificate("ds"), ripemd, signature));
    EXPECT_EQ(ds.bench.commands(),
              (Commands{"00 22 41 AA 03 80 01 20", "00 22 41 B6 08 84 01 84 89 03 13 23 20",
                        "00 2A 90 A0 16 90 14 " + sha1Hash, "00 2A 9E 9A 00"}));
    // A SHA-256 DigestInfo is well formed but its hash is not supported here; three loose bytes
    // are no DigestInfo. Both must end in the same refusal.
    for (const ByteBuffer& data : {familySha256DigestInfo(), fromHex("01 02 03")}) {
        ds.forget();
        trace.clear();
        EXPECT_FALSE(ds.signer()->modSign(ds.module(), data, signature));
        EXPECT_TRUE(trace.hasMessage("invalid hash alg", "Starcos3XModifyAble::modSign")) << trace.allText();
        // The hash is checked before the first MSE command, so a refusal leaves the card's
        // environment as it was.
        EXPECT_TRUE(ds.bench.commands().empty());
        EXPECT_TRUE(ds.events->received(LG_CARD_FAILED, false));
    }
}

// Unlike 3.x, this family sends no hash command, so SHA-256 works too: the full 51 bytes (33 in
// hex), a 19-byte prefix and the 32-byte hash, go into one signature command.
TEST(Starcos32Sign, TheDigestInfoIsSignedAsItIs)
{
    for (sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        FamilyCardBench ds(starcos3TestImage(starcos3Card(true, "mcard", protocol)), {0x0C0000B3, 0, 1});
        ASSERT_TRUE(ds.init()) << ds.bench.error();
        ASSERT_TRUE(ds.card->verify(SecretUniString(starcos32SignaturePin)));
        ds.forget();
        const ByteBuffer data = familySha256DigestInfo();
        ByteBuffer signature;
        EXPECT_TRUE(ds.signer()->modSign(ds.module(), data, signature));
        EXPECT_TRUE(familySignatureOpens(starcos3Certificate("ds"), data, signature));
        // Under T=0 a command cannot carry data and an expected length together. The length is
        // left out and the answer is fetched by GET RESPONSE with 80, the 128 bytes of a 1024-bit
        // signature.
        const std::string le = protocol == sim::Protocol::T0 ? "" : " 00";
        Commands expected{"00 22 41 B6 06 84 01 84 80 01 42", "00 2A 9E 9A 33 " + hexText(data) + le};
        if (protocol == sim::Protocol::T0)
            expected.push_back("00 C0 00 00 80");
        EXPECT_EQ(ds.bench.commands(), expected);
    }
}

TEST(Starcos3XAuthenticate, DataBeyond254BytesGoesInChainedPieces)
{
    FamilyCardBench auth(starcos3TestImage(), {0x0B0000B1, 0, 0});
    ASSERT_TRUE(auth.init()) << auth.bench.error();
    ASSERT_TRUE(auth.card->verify(SecretUniString(starcos3GlobalPin)));
    auth.forget();
    ByteBuffer signature;
    // The 1024-bit key cannot sign 300 bytes: the card refuses once it has all of them.
    const std::vector<BYTE> data(300, 0x5C);
    EXPECT_FALSE(auth.signer()->modSign(auth.module(), bytesOf(data), signature));
    // 300 bytes split into 254 (FE) and 46 (2E). Class 10 on the first command says that more
    // follows; the last has class 00 and is the only one with an expected length.
    const std::string first(hexText(bytesOf(std::vector<BYTE>(254, 0x5C))));
    const std::string rest(hexText(bytesOf(std::vector<BYTE>(46, 0x5C))));
    EXPECT_EQ(auth.bench.commands(), (Commands{"00 22 41 A4 07 84 01 86 89 02 23 13", "10 88 00 00 FE " + first,
                                               "00 88 00 00 2E " + rest + " 00"}));
    // What fits one command goes in one, and the signature opens under the certificate's key.
    auth.forget();
    // Eight bytes need no chaining, so the class is 00 at once. The log also shows that the key is
    // set again for each signature.
    const ByteBuffer challenge = fromHex("01 02 03 04 05 06 07 08");
    EXPECT_TRUE(auth.signer()->modSign(auth.module(), challenge, signature));
    EXPECT_TRUE(familySignatureOpens(starcos3Certificate("auth"), challenge, signature));
    EXPECT_EQ(auth.bench.commands(), (Commands{"00 22 41 A4 07 84 01 86 89 02 23 13",
                                               "00 88 00 00 08 01 02 03 04 05 06 07 08 00"}));
}

// A 2048-bit cryptogram: after the indicator 81 it needs two pieces under 3.x and one extended
// command under 3.2.
TEST(Starcos3Decipher, LongCryptogramsChainedOrExtended)
{
    struct Row {
        bool starcos32;
        sim::Protocol protocol;
    };
    const Row rows[] = {{false, sim::Protocol::T1},
                        {false, sim::Protocol::T0},
                        {true, sim::Protocol::T1},
                        {true, sim::Protocol::T0}};
    // The 2048-bit key gives a cryptogram of 256 bytes. With the indicator byte in front that
    // makes 257, too much for the one length byte of a short command.
    const ByteBuffer cipher = familyEncryptedFor(starcos3Key("ke"), familyAscii("secret"));
    ASSERT_EQ(cipher.size(), 256);
    const std::string cipherText = hexText(cipher);
    for (const Row& row : rows) {
        const bool t0 = row.protocol == sim::Protocol::T0;
        FamilyCardBench ke(starcos3TestImage(starcos3Card(row.starcos32, "mcard", row.protocol)),
                           {row.starcos32 ? 0x0C0000B5u : 0x0B0000B2u, 0, 0});
        ASSERT_TRUE(ke.init()) << ke.bench.error();
        CardTraceRecorder trace;
        ByteBuffer plain;
        // This overload selects the directory, verifies the global PIN, deciphers and selects the
        // master file again. No restore is expected, as this module counts no signatures.
        ASSERT_TRUE(ke.card->decipher(SecretUniString(starcos3GlobalPin), cipher, plain)) << trace.allText();
        EXPECT_EQ(plain, fromHex("73 65 63 72 65 74"));
        Commands expected{selectESign};
        if (!row.starcos32) {
            // A byte takes three characters in the text, two digits and a space. The first piece
            // holds the indicator and 253 bytes, together 254 (FE), and is cut one character early
            // to drop the trailing space. The other 3 bytes start at 253 * 3.
            expected.insert(expected.end(), {verifyGlobalPin, "00 22 41 B8 07 84 01 93 89 02 11 30",
                                             "10 2A 80 86 FE 81 " + cipherText.substr(0, 253 * 3 - 1),
                                             "00 2A 80 86 03 " + cipherText.substr(253 * 3) + (t0 ? "" : " 00")});
        } else {
            // The extended length is 00 01 01, that is 257 bytes: the indicator, here 00 instead
            // of 81, and the 256 of the cryptogram. Under T=1 the expected length is extended as
            // well, 00 00.
            expected.insert(expected.end(), {verifyGlobalPin, "00 22 41 B8 03 84 01 93",
                                             "00 2A 80 86 00 01 01 00 " + cipherText + (t0 ? "" : " 00 00")});
        }
        // Six bytes are waiting, the length of "secret"; the padding has been removed on the card.
        if (t0)
            expected.push_back("00 C0 00 00 06");
        expected.push_back(selectMf);
        EXPECT_EQ(ke.bench.commands(), expected) << row.starcos32 << t0;
    }
}

TEST(Starcos3ModSign, WhatCannotBeSentIsRefusedFirst)
{
    FamilyCardBench ke(starcos3TestImage(starcos3Card(true, "mcard")), {0x0C0000B5, 0, 0});
    ASSERT_TRUE(ke.init()) << ke.bench.error();
    CardTraceRecorder trace;
    ByteBuffer result;
    // KE of 3.2 makes no signature.
    EXPECT_FALSE(ke.signer()->modSign(ke.module(), familySha1DigestInfo(), result));
    EXPECT_TRUE(trace.hasMessage("mod->signType unsupported")) << trace.allText();
    SignMod decipher = ke.module();
    // Type 2 sends modSign down its decipher path, so the module's missing signature type no
    // longer stops it and the data length is examined.
    decipher.signType = 2;
    EXPECT_FALSE(ke.signer()->modSign(decipher, ByteBuffer(), result));
    EXPECT_TRUE(trace.hasMessage("data length 0 invalid")) << trace.allText();
    // An extended command holds at most 65535 bytes of data. The indicator byte would make these
    // 65536.
    EXPECT_FALSE(ke.signer()->modSign(decipher, bytesOf(std::vector<BYTE>(0xFFFF, 0x01)), result));
    EXPECT_TRUE(trace.hasMessage("data length 65535 invalid")) << trace.allText();
    // Covers the three refusals above together: none of them reached the card.
    EXPECT_TRUE(ke.bench.commands().empty());
    // An answer of the status word alone is no result.
    FamilyCardBench auth(starcos3TestImage(starcos3Card(true, "mcard")), {0x0C0000B4, 0, 0});
    ASSERT_TRUE(auth.init()) << auth.bench.error();
    // The card reports success for INTERNAL AUTHENTICATE but returns no data. Success alone must
    // not count as a signature.
    ASSERT_TRUE(auth.bench.addFault("header=0088 sw=9000"));
    EXPECT_FALSE(auth.signer()->modSign(auth.module(), fromHex("01 02"), result));
    EXPECT_TRUE(result.isEmpty());
}

TEST(Starcos3Records, An6CAnswerIsSentAgainWithItsLength)
{
    for (sim::Protocol protocol : {sim::Protocol::T1, sim::Protocol::T0}) {
        Starcos3Card image = starcos3Card(true, "mcard", protocol);
        image.counter = 0x05;
        // Makes the simulated card insist on the exact length, answering 6C with the right one,
        // which is what starts the retry.
        image.exactLe = true;
        FamilyCardBench ds(starcos3TestImage(image), {0x0C0000B3, 0, 1});
        ASSERT_TRUE(ds.init()) << ds.bench.error();
        // A record is read from the current file, so the directory and then the file 00 15 must be
        // selected first.
        ASSERT_TRUE(ds.card->selectDirectoryAb(fromHex("D2 76 00 00 66 01")));
        ASSERT_TRUE(ds.card->selectFile({0x00, 0x15}));
        ds.forget();
        ByteBuffer record;
        // Index 0 becomes record number 01 in the command, because record numbers on the card
        // start at one.
        EXPECT_TRUE(ds.card->readRecord(0, record));
        // The last byte is the counter value given to the image above.
        EXPECT_EQ(record, fromHex("7B 04 9F 22 01 05"));
        // Without command data, T=1 asks for any length with 00, while T=0 sends the bare header.
        // Both then repeat the command with 06, the length the card named.
        const std::string first = protocol == sim::Protocol::T0 ? "00 B2 01 04" : "00 B2 01 04 00";
        EXPECT_EQ(ds.bench.commands(), (Commands{first, "00 B2 01 04 06"}));
        // A missing record fails.
        EXPECT_FALSE(ds.card->readRecord(1, record));
        // The buffer still held the six bytes of the first record, so a failed read has to empty
        // it.
        EXPECT_TRUE(record.isEmpty());
        EXPECT_TRUE(ds.events->received(LG_CARD_FAILED, false));
        EXPECT_FALSE(ds.card->readRecord(-1, record));
    }
}

TEST(Starcos3Card, UidKeysAndRefusedPuk)
{
    struct Row {
        bool starcos32;
        CardTypeEntry entry;
        const char* prefix;
        const char* module;
        std::string directory;
        std::string keyFile;
    };
    // The directory and the key file depend on the module: the 3.2 signature key lies in its own
    // application, and the decipher keys start at 0E 21.
    const Row rows[] = {
        {false, {0x0B0000B0, 0, 1}, "0B 00 ", "ds", selectESign, "00 A4 02 04 02 0E 01 00"},
        {true, {0x0C0000B3, 0, 1}, "0C 00 ", "ds", selectSigG, "00 A4 02 04 02 0E 01 00"},
        {true, {0x0C0000B5, 0, 1}, "0C 00 ", "ke", selectESign, "00 A4 02 04 02 0E 21 00"},
    };
    for (const Row& row : rows) {
        FamilyCardBench card(starcos3TestImage(starcos3Card(row.starcos32, "mcard")), row.entry);
        ASSERT_TRUE(card.init()) << card.bench.error();
        CardTraceRecorder trace;
        // A leftover byte shows that readUID replaces the buffer and does not append to it.
        ByteBuffer uid = fromHex("FF");
        EXPECT_TRUE(card.card->readUID(uid));
        // The UID is the family's first two id bytes, 0B 00 or 0C 00, followed by the serial
        // number.
        EXPECT_EQ(uid, fromHex(std::string(row.prefix) + starcos3Serial));

        card.forget();
        ByteBuffer modulus;
        ByteBuffer exponent;
        ASSERT_TRUE(card.card->readPublicRsaKey(modulus, exponent)) << trace.allText();
        const sim::Bytes n = starcos3Key(row.module).modulus();
        EXPECT_EQ(modulus, ByteBuffer(n.data(), static_cast<int>(n.size())));
        // The common RSA exponent 65537.
        EXPECT_EQ(exponent, fromHex("01 00 01"));
        // Stops the test before the two index accesses below if fewer commands were sent.
        ASSERT_GE(card.bench.commands().size(), 2u);
        EXPECT_EQ(card.bench.commands()[0], row.directory);
        EXPECT_EQ(card.bench.commands()[1], row.keyFile);

        card.forget();
        trace.clear();
        // Resetting the PIN with a PUK ends in the base class AllCards, which reports it as
        // unsupported without asking the card.
        EXPECT_FALSE(card.card->resetRetryCounter(SecretUniString("12345678"), SecretUniString("123456")));
        EXPECT_TRUE(trace.hasError("CERR_I_UNSUPORTED", "", "AllCards::resetRetryCounter")) << trace.allText();
        EXPECT_TRUE(card.bench.commands().empty());
        EXPECT_TRUE(card.card->cardCapability2());
        EXPECT_TRUE(card.card->isVerifyAbleKl23());
        EXPECT_TRUE(card.card->isChangePinAbleKl23());
    }
}

// A key file without 82, or whose modulus is all zero bytes, gives no key; an exponent nested
// inside the modulus's bytes is not taken for the one beside it.
TEST(Starcos3Card, TheKeyFileNeedsBothObjects)
{
    struct Row {
        const char* file;
        bool read;
        const char* modulus;
    };
    // In the third row the modulus is 00 82 01 07 C5: the 82 01 07 inside must be skipped by its
    // length, and the exponent is the 03 after it. The leading zero is dropped, leaving four
    // bytes. The last row wraps both objects in a 30 and drops the zero of the exponent too.
    const Row rows[] = {
        {"81 03 00 C1 C2", false, ""},
        {"81 02 00 00 82 01 03", false, ""},
        {"81 05 00 82 01 07 C5 82 01 03", true, "82 01 07 C5"},
        {"30 08 81 02 00 C1 82 02 00 03", true, "C1"},
    };
    for (const Row& row : rows) {
        sim::CardImage image = starcos3TestImage();
        // The public key file of signature key number 0 under 3.x, replaced before the card is
        // built from the image.
        image.find(sim::Path{0x3F00, 0xDF02, 0x0E01})->content = sim::hex(row.file);
        FamilyCardBench ds(image, {0x0B0000B0, 0, 1});
        ASSERT_TRUE(ds.init()) << ds.bench.error();
        ByteBuffer modulus;
        ByteBuffer exponent;
        EXPECT_EQ(ds.card->readPublicRsaKey(modulus, exponent), row.read) << row.file;
        if (row.read) {
            EXPECT_EQ(modulus, fromHex(row.modulus)) << row.file;
            EXPECT_EQ(exponent, fromHex("03")) << row.file;
        }
    }
}

TEST(Starcos32Pin, TheTransportPinIsReplacedOnce)
{
    Starcos3Card image = starcos3Card(true, "mcard");
    image.transport = true;
    FamilyCardBench ds(starcos3TestImage(image), {0x0C0000B3, 0, 1});
    ASSERT_TRUE(ds.init()) << ds.bench.error();
    // The PIN state query below belongs to the 3.2 class, so the card is needed under that type.
    auto* starcos32 = ds.cardAs<Starcos32ModifyAble>();
    ASSERT_NE(starcos32, nullptr);
    CardTraceRecorder trace;

    bool mustInit = false;
    EXPECT_TRUE(ds.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    // Starts with a value that the call has to overwrite.
    int state = -1;
    EXPECT_TRUE(starcos32->isoInitPinMustPinInitialize(ds.module(), ds.module().pin, state));
    EXPECT_EQ(state, CPIT_CMD_C_OLD_NEW_ANY_LENGTH);
    EXPECT_TRUE(trace.hasMessage("!!! Pin IS NOT initialized !!!"));
    int remaining = 0;
    // While the transport PIN is in place there is no retry counter to report: the call fails and
    // sets -1, overwriting the 0 from above.
    EXPECT_FALSE(ds.card->getFbz(remaining));
    EXPECT_EQ(remaining, -1);
    // Each of the three questions asks the card afresh: select the directory, then a VERIFY
    // without data, which queries the PIN state and presents no PIN.
    EXPECT_EQ(ds.bench.commands(), (Commands{selectSigG, "00 20 00 81", selectSigG, "00 20 00 81", selectSigG,
                                             "00 20 00 81"}));

    // A transport PIN of another length is refused before anything is sent.
    ds.forget();
    // Four digits, while the transport PIN has exactly five. The length check comes before the
    // state query.
    EXPECT_FALSE(ds.card->initPin(SecretUniString("2468"), SecretUniString(starcos32SignaturePin)));
    EXPECT_TRUE(ds.bench.commands().empty());

    ASSERT_TRUE(ds.card->initPin(SecretUniString(starcos32TransportPin), SecretUniString(starcos32SignaturePin)))
        << trace.allText();
    // The state is queried first. The change command then carries 16 bytes (10 in hex): the block
    // of the transport PIN followed by the block of the new one.
    EXPECT_EQ(ds.bench.commands(),
              (Commands{selectSigG, "00 20 00 81", "00 24 00 81 10 25 24 68 0F FF FF FF FF 26 13 57 90 FF FF FF FF"}));
    // The trace may hold neither PIN, in plain digits or in the packed form used in the command.
    for (const char* value : {starcos32TransportPin, starcos32SignaturePin, "24 68 0F", "13 57 90"})
        EXPECT_FALSE(trace.containsValue(value)) << value;

    ds.forget();
    trace.clear();
    EXPECT_TRUE(ds.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    EXPECT_TRUE(trace.hasMessage("!!! Pin is initialized !!!"));
    // Initialised now: a second initialisation has nothing to do.
    EXPECT_FALSE(ds.card->initPin(SecretUniString(starcos32TransportPin), SecretUniString(starcos32SignaturePin)));
    // Shows that the card really took the new PIN and that the refused second attempt did not
    // disturb it.
    EXPECT_TRUE(ds.card->verify(SecretUniString(starcos32SignaturePin)));
}

TEST(Starcos32Pin, TheRetryCounterFromAnEmptyVerify)
{
    FamilyCardBench ds(starcos3TestImage(starcos3Card(true, "mcard")), {0x0C0000B3, 0, 1});
    ASSERT_TRUE(ds.init()) << ds.bench.error();
    CardTraceRecorder trace;
    int remaining = -1;
    EXPECT_TRUE(ds.card->getFbz(remaining));
    // Three tries on a fresh card. The query itself costs none, since the next one shows 2 after a
    // single wrong PIN.
    EXPECT_EQ(remaining, 3);
    // Six digits meet the minimum length, so the wrong PIN goes to the card and uses up a try.
    EXPECT_FALSE(ds.card->verify(SecretUniString("999999")));
    EXPECT_TRUE(ds.card->getFbz(remaining));
    EXPECT_EQ(remaining, 2);
    EXPECT_TRUE(trace.hasMessage("FBZ = 2\n")) << trace.allText();
    EXPECT_FALSE(ds.card->verify(SecretUniString("999999")));
    EXPECT_FALSE(ds.card->verify(SecretUniString("999999")));
    // Two more wrong PINs bring the counter from 2 to 0. A blocked PIN is still a valid answer, so
    // the call succeeds.
    EXPECT_TRUE(ds.card->getFbz(remaining));
    EXPECT_EQ(remaining, 0);
    // A blocked PIN (69 83) has no known state: it counts as not initialised, and initPin then
    // finds nothing it could do.
    bool mustInit = false;
    EXPECT_TRUE(ds.card->mustPinInitialize(mustInit));
    EXPECT_TRUE(mustInit);
    EXPECT_FALSE(ds.card->initPin(SecretUniString(starcos32TransportPin), SecretUniString("112233")));

    // STARCOS 3.x reads no retry counter and initialises no PIN.
    FamilyCardBench ds3x(starcos3TestImage(), {0x0B0000B0, 0, 1});
    ASSERT_TRUE(ds3x.init());
    // The 3.x family refuses these three calls without sending a command, as the empty log at the
    // end shows.
    EXPECT_FALSE(ds3x.card->getFbz(remaining));
    EXPECT_FALSE(ds3x.card->initPin(SecretUniString("12345"), SecretUniString("54321")));
    SecureChangePinInfo info;
    EXPECT_FALSE(ds3x.card->getSecureInitPinBytes(info));
    EXPECT_TRUE(ds3x.bench.commands().empty());
}

TEST(Starcos3CreatedModule, KeepsTheScannedModuleAndItsName)
{
    SignMod scanned;
    // The scanned module carries a normal 3.x authentication id and PIN lengths of 5 to 8, unlike
    // the id the card is opened with.
    scanned.initForCard(0x0B0000B1, 5, 8);
    scanned.cardName = UniString("Scanned STARCOS");
    scanned.signType = 1;
    scanned.keyId = 0x86;
    scanned.signDfName = fromHex("A0 00 00 01 67 45 53 49 47 4E");
    // The id 8B 00 00 00 leads to the class for created modules, and -1 is no key number of the
    // table. The key and the name can therefore only come from the scanned module passed along.
    FamilyCardBench created(starcos3TestImage(), {0x8B000000, -1, 0}, &scanned);
    ASSERT_NE(created.card, nullptr);
    EXPECT_NE(created.cardAs<CardStarcos3XCreatedMod>(), nullptr);
    // The card reports the id it was opened with, not the one stored in the scanned module.
    EXPECT_EQ(created.card->getCardId(), 0x8B000000u);
    EXPECT_STREQ(created.card->getCardName().c_str(), "Scanned STARCOS");
    EXPECT_EQ(created.module().keyId, 0x86);
}

} // namespace
