// The Micardo 3 family's operations on the simulated Micardo 3 card: the module table, the
// signature, authentication and decipher command sequences with their PIN check, the hash codes
// of the security environment, and the first initialisation of the eSign PIN through EF 2F 05.
// Every test asserts the commands the card received.
#include "cards/families/micardo3/CardHPCMicardo3X.h"
#include "cards/model/CardPinInitType.h"
#include "crypto/HashDigest.h"
#include "crypto/RSADigest.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/micardo3/Micardo3TestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// SELECT with P1 04 takes an application name and P2 0C asks for no answer data. Lc is the length
// of the name, 06 here and 0A for the eSign application, so a changed name needs a changed Lc.
const std::string selectSignatureApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectESignApplication = "00 A4 04 0C 0A A0 00 00 01 67 45 53 49 47 4E";
// The MF is selected by its file identifier 3F 00. Sign and decipher runs end with this command,
// and the PIN initialisation starts with it.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// VERIFY in format-2 blocks: PIN 81 "12345", the eSign PIN "54321".
const std::string verifyPin81 = "00 20 00 81 08 25 12 34 5F FF FF FF FF";
// P2 02 is the PIN reference of a card entry with version 2. A test that builds its card with
// version 1 would need 01 here. In the block, 25 is format 2 with five digits, and F fills the
// remaining places.
const std::string verifyESignPin = "00 20 00 02 08 25 54 32 1F FF FF FF FF";

// A DigestInfo of a hash: its DER prefix and a hash of the right length.
ByteBuffer digestInfoOf(int hashAlg)
{
    // The bytes after the prefix are a plain count, not the hash of anything. That is enough
    // because the card signs the DigestInfo it is given. For SHA-256 this makes 19 + 32 = 51
    // bytes, the Lc 33 of the signature command.
    ByteBuffer data = digestInfoPrefix(hashAlg);
    for (int i = 0; i < hashDigestSize(hashAlg); ++i)
        data.append(static_cast<BYTE>(i));
    return data;
}

// The cards are built without a slot handler, so what is checked here comes from the card id and
// version of the entry alone, not from a card.
TEST(Micardo3ModuleTable, EveryModuleWithItsApplicationKeyAndPins)
{
    struct Row {
        DWORD cardId;
        const char* name;
        int signType;
        const char* application;
        BYTE certificate[2];
        BYTE keyId;
        bool couldDecipher;
        bool initPinAbleKl23;
    };
    // The key ids return in the templates of the later tests: 84 in the signature template, 82 for
    // authentication, 83 for deciphering. A changed id has to be changed there as well.
    const Row rows[] = {
        {0x08000070, "HPC Micardo DS", 0, "D2 76 00 00 66 01", {0xC0, 0x00}, 0x84, false, true},
        {0x08000071, "HPC Micardo AUTH", 1, "A0 00 00 01 67 45 53 49 47 4E", {0xC5, 0x00}, 0x82, false, false},
        {0x08000072, "HPC Micardo KE", 1, "A0 00 00 01 67 45 53 49 47 4E", {0xC2, 0x00}, 0x83, true, false},
    };
    for (const Row& row : rows) {
        CardHPCMicardo3X card(nullptr, CardTypeEntry{row.cardId, 0, 2});
        SignMod module;
        ASSERT_TRUE(card.getSignMod(module));
        EXPECT_TRUE(module.useAble);
        EXPECT_EQ(static_cast<DWORD>(module.cardId), row.cardId);
        EXPECT_STREQ(module.cardName.c_str(), row.name);
        EXPECT_EQ(module.signType, row.signType);
        EXPECT_EQ(module.signDfName, fromHex(row.application));
        EXPECT_EQ(module.efSignCert[0], row.certificate[0]);
        EXPECT_EQ(module.efSignCert[1], row.certificate[1]);
        EXPECT_EQ(module.keyId, row.keyId);
        EXPECT_EQ(module.couldDecipher, row.couldDecipher);
        // The decipher type is checked only for the module that deciphers; for the other two the
        // test leaves its value open.
        if (row.couldDecipher) {
            EXPECT_EQ(module.decipherType, 2);
        }
        EXPECT_EQ(module.pin.minLength, 5);
        EXPECT_EQ(module.pin.maxLength, 8);
        EXPECT_EQ(module.pin.format, isoBlockPINFormat);
        // The module offers no reset PIN, but its description is filled in all the same. These
        // values are part of the table and differ from the PIN above in the minimum length, 8
        // instead of 5.
        EXPECT_FALSE(module.hasResetPin);
        EXPECT_EQ(module.resetPin.reference, 0x00);
        EXPECT_EQ(module.resetPin.minLength, 8);
        EXPECT_EQ(module.resetPin.maxLength, 8);
        EXPECT_EQ(module.resetPin.format, isoBlockPINFormat);
        EXPECT_EQ(module.resetPin.resetMode, 1);
        // This flag does not say whether initPin works: the DS card reports true and its initPin
        // is refused below, while the AUTH card reports false and its initPin sets the PIN.
        EXPECT_EQ(card.isInitPinAbleKl23(), row.initPinAbleKl23);
        EXPECT_TRUE(card.isVerifyAbleKl23());
        EXPECT_TRUE(card.isChangePinAbleKl23());
        EXPECT_FALSE(card.cardCapability2());
        // Without a slot to ask, the file size comes under tag 80.
        EXPECT_TRUE(card.initCard());
        EXPECT_EQ(card.fileSizeTag(), 0x80);
        // P2 04 asks SELECT for the file control information. It is the P2 of the SELECT of EF 2F
        // 05 below, where the answer supplies the file size for the read.
        EXPECT_EQ(card.selectFileWithInfoP2(), 0x04);
        EXPECT_EQ(card.selectDirectoryWithInfoP2(), 0x04);
    }
    // For an id outside the table getSignMod still returns true. Only useAble tells that the
    // module is empty, so callers have to check both.
    CardHPCMicardo3X unknown(nullptr, CardTypeEntry{0x08000073, 0, 2});
    SignMod module;
    ASSERT_TRUE(unknown.getSignMod(module));
    EXPECT_FALSE(module.useAble);
}

TEST(Micardo3Sign, ASha256SignatureSetsTheHashAndTheSignatureTemplate)
{
    FamilyCardBench micardo(micardo3TestImage(), {0x08000070, 0, 2});
    ASSERT_TRUE(micardo.init()) << micardo.bench.error();
    const ByteBuffer digestInfo = familySha256DigestInfo();

    ByteBuffer signature;
    // One call does the whole run: select the application, check the PIN, set the hash code, set
    // key and signature code, sign, and go back to the MF.
    ASSERT_TRUE(micardo.card->sign(SecretUniString(micardo3Pin81), digestInfo, signature));
    // The template after B6 holds two data objects: 84 01 84 names key 84 and 80 01 42 the
    // algorithm code, six bytes in all. In the signature command, 33 is the length of the
    // DigestInfo (51 bytes) and the last 00 asks for the full answer.
    EXPECT_EQ(micardo.bench.commands(),
              (Commands{selectSignatureApplication, verifyPin81, "00 22 41 AA 03 80 01 40",
                        "00 22 41 B6 06 84 01 84 80 01 42", "00 2A 9E 9A 33 " + hexText(digestInfo) + " 00", selectMf}));
    EXPECT_EQ(signature.size(), 128);
    // Opening the signature with the DS certificate shows that the card used key 84 and signed
    // exactly this DigestInfo.
    EXPECT_TRUE(familySignatureOpens(micardo3Certificate("ds"), digestInfo, signature));
    // The accepted PIN is reported before the success of the signature, and the order counts.
    EXPECT_TRUE(familyEventsInOrder(micardo.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));

    // A wrong PIN: no signature command, the MF afterwards, 0x800000 last.
    micardo.forget();
    EXPECT_FALSE(micardo.card->sign(SecretUniString("99999"), digestInfo, signature));
    EXPECT_EQ(micardo.bench.commands(),
              (Commands{selectSignatureApplication, "00 20 00 81 08 25 99 99 9F FF FF FF FF", selectMf}));
    ASSERT_FALSE(micardo.events->events().empty());
    EXPECT_EQ(micardo.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

TEST(Micardo3ModSign, TheHashChoosesTheAlgorithmCodes)
{
    struct Row {
        int hashAlg;
        const char* hashTemplate;
        const char* signatureTemplate;
    };
    // The signature code is the hash code plus 2, as in 50 and 52 for SHA-384. The key reference
    // stays 84 because the module is the same in every row.
    const Row rows[] = {
        {HASH_SHA1, "00 22 41 AA 03 80 01 10", "00 22 41 B6 06 84 01 84 80 01 12"},
        {HASH_RIPEMD160, "00 22 41 AA 03 80 01 20", "00 22 41 B6 06 84 01 84 80 01 22"},
        {HASH_SHA224, "00 22 41 AA 03 80 01 30", "00 22 41 B6 06 84 01 84 80 01 32"},
        {HASH_SHA256, "00 22 41 AA 03 80 01 40", "00 22 41 B6 06 84 01 84 80 01 42"},
        {HASH_SHA384, "00 22 41 AA 03 80 01 50", "00 22 41 B6 06 84 01 84 80 01 52"},
        {HASH_SHA512, "00 22 41 AA 03 80 01 60", "00 22 41 B6 06 84 01 84 80 01 62"},
    };
    FamilyCardBench micardo(micardo3TestImage(), {0x08000070, 0, 2});
    ASSERT_TRUE(micardo.init()) << micardo.bench.error();
    // modSign neither selects the application nor checks a PIN, so this has to happen first. One
    // check serves all six rows: the commands expected below contain no further VERIFY.
    ASSERT_TRUE(micardo.card->verify(SecretUniString(micardo3Pin81)));
    const SignMod module = micardo.module();
    for (const Row& row : rows) {
        micardo.forget();
        const ByteBuffer data = digestInfoOf(row.hashAlg);
        ByteBuffer signature;
        EXPECT_TRUE(micardo.signer()->modSign(module, data, signature)) << row.hashAlg;
        // Lc follows from the hash: a SHA-1 DigestInfo has 15 + 20 = 35 bytes (23), a SHA-512 one
        // 19 + 64 = 83 bytes (53).
        EXPECT_EQ(micardo.bench.commands(), (Commands{row.hashTemplate, row.signatureTemplate,
                                                      "00 2A 9E 9A " + hexText(bytes({data.size()})) + " " +
                                                          hexText(data) + " 00"}));
        EXPECT_TRUE(familySignatureOpens(micardo3Certificate("ds"), data, signature)) << row.hashAlg;
    }

    // No code for MD5, no DigestInfo, no sign type 3: nothing is sent.
    CardTraceRecorder trace;
    micardo.forget();
    ByteBuffer signature;
    // The MD5 DigestInfo is well formed, so it is the missing algorithm code that refuses it.
    EXPECT_FALSE(micardo.signer()->modSign(module, digestInfoOf(HASH_MD5), signature));
    EXPECT_TRUE(trace.hasMessage("invalid hash alg", "OrgaMicardo3XModifyAble::modSign"));
    // An octet string that announces 20 bytes (14) and carries three, with no algorithm in front
    // of it.
    EXPECT_FALSE(micardo.signer()->modSign(module, fromHex("04 14 01 02 03"), signature));
    SignMod other = module;
    // Only the sign type differs from the module that signed above, so the refusal can come from
    // nothing else.
    other.signType = 3;
    EXPECT_FALSE(micardo.signer()->modSign(other, familySha256DigestInfo(), signature));
    EXPECT_TRUE(trace.hasMessage("mod->signType unsupported", "OrgaMicardo3XModifyAble::modSign"));
    // The log was last emptied before the MD5 call, so this one check covers all three refusals.
    EXPECT_TRUE(micardo.bench.commands().empty());
    EXPECT_TRUE(micardo.events->received(LG_CARD_FAILED, false));
}

TEST(Micardo3Sign, AuthenticationAndDecipherRunInTheESignApplication)
{
    const ByteBuffer digestInfo = familySha256DigestInfo();
    {
        FamilyCardBench auth(micardo3TestImage(), {0x08000071, 0, 2});
        ASSERT_TRUE(auth.init()) << auth.bench.error();
        ByteBuffer signature;
        ASSERT_TRUE(auth.card->sign(SecretUniString(micardo3ESignPin), digestInfo, signature));
        // Sign type 1 signs with INTERNAL AUTHENTICATE (88). Its template names only key 82: no
        // hash code and no algorithm code are sent, although the DigestInfo is the same as for the
        // signature.
        EXPECT_EQ(auth.bench.commands(),
                  (Commands{selectESignApplication, verifyESignPin, "00 22 41 A4 03 84 01 82",
                            "00 88 00 00 33 " + hexText(digestInfo) + " 00", selectMf}));
        EXPECT_TRUE(familySignatureOpens(micardo3Certificate("auth"), digestInfo, signature));
        // The module cannot decipher: refused before anything is sent.
        auth.forget();
        ByteBuffer plain;
        // Both ways to decipher are tried, with a PIN and without one. The DigestInfo merely
        // stands in for a cipher, as its content is never looked at by the card.
        EXPECT_FALSE(auth.card->decipher(SecretUniString(micardo3ESignPin), digestInfo, plain));
        EXPECT_FALSE(auth.card->decipher(digestInfo, plain, true));
        EXPECT_TRUE(auth.bench.commands().empty());
    }
    FamilyCardBench ke(micardo3TestImage(), {0x08000072, 0, 2});
    ASSERT_TRUE(ke.init()) << ke.bench.error();
    const ByteBuffer cipher = familyEncryptedFor(micardo3Key("ke"), {'h', 'p', 'c'});
    ByteBuffer plain;
    ASSERT_TRUE(ke.card->decipher(SecretUniString(micardo3ESignPin), cipher, plain));
    EXPECT_EQ(plain, fromHex("68 70 63"));
    // The two 81 differ in meaning: the first is Lc, 129 bytes, and the second is the padding
    // indicator in front of the 128 cipher bytes. The template after B8 names key 83.
    EXPECT_EQ(ke.bench.commands(), (Commands{selectESignApplication, verifyESignPin, "00 22 41 B8 03 84 01 83",
                                             "00 2A 80 86 81 81 " + hexText(cipher) + " 00", selectMf}));
    // With the indicator, 255 bytes do not fit one Lc: nothing is sent.
    ke.forget();
    // modSign also deciphers, for a module whose sign type is 2. The table gives this card sign
    // type 1, so the test changes a copy.
    SignMod decipherModule = ke.module();
    decipherModule.signType = 2;
    EXPECT_FALSE(ke.signer()->modSign(decipherModule, ByteBuffer(std::vector<BYTE>(255, 0x11).data(), 255), plain));
    EXPECT_TRUE(ke.bench.commands().empty());
}

TEST(Micardo3PinInit, AnEmptyESignPinIsSetFromAnEmptyOldPinAndMarkedInEf2F05)
{
    // The last value of the image is the first byte of EF 2F 05; 34 is read as status 4, a PIN
    // still empty.
    FamilyCardBench auth(micardo3TestImage({2, true, 0x34}), {0x08000071, 0, 2});
    ASSERT_TRUE(auth.init()) << auth.bench.error();
    CardTraceRecorder trace;
    // The state query is called on the family's class, so the cast must succeed; a null pointer
    // ends the test here.
    auto* card = dynamic_cast<OrgaMicardo3XModifyAble*>(auth.card.get());
    ASSERT_NE(card, nullptr);

    int state = -1;
    const SignMod module = auth.module();
    ASSERT_TRUE(card->isoInitPinMustPinInitialize(module, module.pin, state));
    EXPECT_EQ(state, CPIT_CMD_C_EMPTY_F);
    EXPECT_TRUE(trace.hasMessage("data[0]:34  status:4"));
    EXPECT_TRUE(trace.hasMessage("!!! Pin IS CPIT_CMD_C_EMPTY_F!!!"));
    EXPECT_TRUE(auth.events->received(LG_CARD_SUCCESS, false));

    auth.forget();
    // P1 02 selects an EF below the current directory, which is why the MF has to be selected
    // first. The read length 0A is the size of the file, ten bytes.
    const Commands readState = {"00 A4 02 04 02 2F 05 00", "00 B0 00 00 0A"};
    ASSERT_TRUE(auth.card->initPin(SecretUniString(), SecretUniString(micardo3ESignPin))) << trace.allText();
    // initPin does not rely on the query above: it reads the state itself, changes the PIN, reads
    // the state again and only then writes the mark. Marking first would leave a card that claims
    // a set PIN if the change failed.
    Commands expected = Commands{selectMf};
    expected.insert(expected.end(), readState.begin(), readState.end());
    // CHANGE REFERENCE DATA carries two blocks of eight bytes, hence Lc 10. The old PIN is empty,
    // so its block is 20 (format 2, length 0) and seven FF; the new one follows as 25 54 32 1F.
    expected.push_back("00 24 00 02 10 20 FF FF FF FF FF FF FF 25 54 32 1F FF FF FF FF");
    expected.insert(expected.end(), readState.begin(), readState.end());
    expected.push_back("00 A4 02 04 02 2F 05 00");
    // Only the first byte is written, at offset 0; the other nine bytes of the file are not
    // touched.
    expected.push_back("00 D6 00 00 01 36");
    EXPECT_EQ(auth.bench.commands(), expected);
    EXPECT_TRUE(trace.hasMessage("data[0]:36"));
    const sim::CardImage changed = auth.bench.simCard().image();
    // The pointer leads into the local copy of the image, so the copy must outlive it.
    const sim::FileNode* stateFile = changed.find(sim::Path{0x3F00, 0x2F05});
    ASSERT_NE(stateFile, nullptr);
    EXPECT_EQ(stateFile->content[0], 0x36);

    // The new PIN is the card's now, and no PIN reached the trace.
    EXPECT_TRUE(auth.card->verify(SecretUniString(micardo3ESignPin)));
    // The PIN is searched for in three spellings: its digits, and the bytes of its block with and
    // without spaces.
    for (const char* text : {micardo3ESignPin, "54 32 1F", "54321F"})
        EXPECT_FALSE(trace.containsText(text)) << text;
}

TEST(Micardo3PinInit, WhatTheStateFileAndThePinReferenceRefuse)
{
    // stateRead is the return value of the query, and it is separate from the state: status 5
    // returns true together with CPIT_UNKNOWN. A caller must look at the state too.
    struct Row {
        const char* name;
        int subtype;
        std::uint8_t state;
        int fileSize;
        int expectedState;
        bool stateRead;
        const char* message;
    };
    const Row rows[] = {
        {"nine bytes", 2, 0x34, 9, CPIT_UNKNOWN, false, "unexpected data size data.size (9) != 10"},
        {"PIN 01 of subtype 1", 1, 0x34, 10, CPIT_UNKNOWN, false, "pin not supported 1"},
        {"set already", 2, 0x36, 10, CPIT_INITIALIZED, true, "!!! Pin IS CPIT_INITIALIZED!!!"},
        {"status 5", 2, 0x35, 10, CPIT_UNKNOWN, true, "unsupported status"},
    };
    for (const Row& row : rows) {
        sim::CardImage image = micardo3TestImage({row.subtype, true, row.state});
        // Nine bytes cut the last byte off; ten leave the file as it is.
        image.find(sim::Path{0x3F00, 0x2F05})->content.resize(static_cast<std::size_t>(row.fileSize));
        // The entry takes the subtype of the row as its version, so the row with subtype 1 gets
        // PIN reference 01.
        FamilyCardBench auth(image, {0x08000071, 0, row.subtype});
        ASSERT_TRUE(auth.init()) << auth.bench.error();
        CardTraceRecorder trace;
        auto* card = dynamic_cast<OrgaMicardo3XModifyAble*>(auth.card.get());
        const SignMod module = auth.module();
        int state = -1;
        EXPECT_EQ(card->isoInitPinMustPinInitialize(module, module.pin, state), row.stateRead) << row.name;
        EXPECT_EQ(state, row.expectedState) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.message)) << row.name << "\n" << trace.allText();
        // The failure message is expected exactly when the query returns false, so it must be
        // absent for status 5.
        EXPECT_EQ(trace.hasMessage("!!! Function Failed Pin status unknown !!!"), !row.stateRead) << row.name;
        // No PIN initialisation follows: only the state file is read.
        auth.forget();
        EXPECT_FALSE(auth.card->initPin(SecretUniString(), SecretUniString(micardo3ESignPin))) << row.name;
        // The commands are the same in every row apart from the length, 09 or 0A. Even a wrong
        // file size or an unsupported PIN reference is thus refused only after the file has been
        // read.
        EXPECT_EQ(auth.bench.commands(),
                  (Commands{selectMf, "00 A4 02 04 02 2F 05 00",
                            "00 B0 00 00 " + hexText(bytes({row.fileSize}))}))
            << row.name;
    }
}

TEST(Micardo3PinInit, TheSignaturePinIsNotInitialisedHere)
{
    // State 34 is the one that lets the eSign PIN be set, so the refusals here come from the
    // module and not from the state file.
    FamilyCardBench ds(micardo3TestImage({2, true, 0x34}), {0x08000070, 0, 2});
    ASSERT_TRUE(ds.init()) << ds.bench.error();
    CardTraceRecorder trace;
    EXPECT_FALSE(ds.card->initPin(SecretUniString(), SecretUniString(micardo3Pin81)));
    EXPECT_TRUE(trace.hasError("CERR_I_UNSUPORTED", "", "OrgaMicardo3XModifyAble::initPin"));
    auto* card = dynamic_cast<OrgaMicardo3XModifyAble*>(ds.card.get());
    const SignMod module = ds.module();
    int state = -1;
    EXPECT_FALSE(card->isoInitPinMustPinInitialize(module, module.pin, state));
    EXPECT_EQ(state, CPIT_UNKNOWN);
    // Starting with true shows that the refused call itself sets the flag to false.
    bool mustInit = true;
    EXPECT_FALSE(ds.card->mustPinInitialize(mustInit));
    EXPECT_FALSE(mustInit);
    EXPECT_TRUE(trace.hasError("CERR_I_UNSUPORTED", "", "OrgaMicardo3XModifyAble::mustPinInitialize"));
    // Unlike the refusals of the eSign PIN above, these three come before EF 2F 05 is read.
    EXPECT_TRUE(ds.bench.commands().empty());
}

} // namespace
