// The Gemplus family on the simulated T-KARVO card: recognition without a command, the packed
// PIN change and the FF-padded VERIFY, the signature and decipher command pair with its
// reversed blocks, the family's FCI parse, the serial number, the operations it refuses, and its
// status-word texts. Every test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/gemplus/CardGemplusCreatedMod.h"
#include "cards/families/gemplus/CardGemplusTestMod.h"
#include "cards/families/gemplus/CardGemplusTkarvo.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/gemplus/GemplusTestCard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// P2 0C asks the card for no file data, so on T=0 no GET RESPONSE follows this select. The command
// tests expect it both before the PIN and as the closing step after a private-key operation.
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// P1 04 selects by name instead of by file id. The 12 name bytes (Lc 0C) end in the ASCII text
// "PKCS-15". The key commands below are expected after this select, not directly under the MF.
const std::string selectApplication = "00 A4 04 0C 0C A0 00 00 00 63 50 4B 43 53 2D 31 35";
// The PIN "1234" as ASCII under reference 02, filled with FF to 8 bytes. CHANGE packs its digits
// instead, so the two commands never share a PIN block.
const std::string verifyPin = "00 20 00 02 08 31 32 33 34 FF FF FF FF";
// Signing and deciphering both send this directly before their 80 1C command, so one constant
// serves the expectations of both.
const std::string prepareKey = "80 A6 0A 77 00";

// SHA-1 DigestInfo of "abc" (35 bytes).
const ByteBuffer digestInfo = familySha1DigestInfo();

// Builds expected blocks without using the family's own code. The signed index starts at -1 for an
// empty buffer, so the loop does not run and the result is empty too.
ByteBuffer reversed(const ByteBuffer& bytes)
{
    ByteBuffer out;
    for (int i = bytes.size() - 1; i >= 0; --i)
        out.append(bytes[i]);
    return out;
}

ByteBuffer filler(int size, BYTE value)
{
    // Round brackets give size copies of value; braces would ask for a list of elements. A size of
    // 0 is a real case, used by the 0-byte row of the block-size test.
    const std::vector<BYTE> bytes(static_cast<std::size_t>(size), value);
    return ByteBuffer(bytes.data(), size);
}

// The probe is asked first, directly and with its own slot id; afterwards the whole recognition
// runs on the same bench. The check for no commands has to come before recognition, because
// reading the UID does send some.
TEST(GemplusRecognition, TheOneCardTypeNeedsNoCommand)
{
    SimCardBench bench(gemplusTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    CardGemplusTestMod probe(&bench.handler());
    probe.setHwSlotId(bench.slotId());
    // The list starts with an entry of another family. One entry with id 04000039 afterwards shows
    // that getCardTypes replaces the list and does not append to it.
    CardTypeList types = {CardTypeEntry{0x01000001, -1, 0}};
    probe.getCardTypes(types);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].cardId, 0x04000039u);
    EXPECT_EQ(types[0].modifier, -1);
    EXPECT_TRUE(bench.commands().empty());
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardGemplusTestMod");

    // The card service's steps: the family from ATR row 6, the UID from EF 01 01.
    FamilyRegistry registry;
    // All families are registered, not just this one, so recognition has to settle on 04000000
    // among the others.
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    Recognition found;
    ASSERT_TRUE(recognition.recognise(bench.slotId(), found));
    EXPECT_EQ(found.familyCode, 0x04000000u);
    EXPECT_EQ(found.cardIds(), (std::vector<DWORD>{0x04000039}));
    EXPECT_STREQ(found.types[0].mod.cardName.c_str(), "Gemplus T-KARVO (DS)");
    EXPECT_EQ(found.uid, fromHex("04 00 0A 1B 2C 3D 4E 5F 60 71"));
}

// The UID is 04 00 followed by the 8 bytes of the serial file. The file is reached step by step,
// MF, then 01 00, then 01 01, and its FCI decides how much is read.
TEST(GemplusUid, IsThePrefixAndTheSerialFile)
{
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    ByteBuffer uid;
    ASSERT_TRUE(gemplus.card->readUID(uid));
    EXPECT_EQ(uid, fromHex("04 00 0A 1B 2C 3D 4E 5F 60 71"));
    // T=0: the FCI comes through GET RESPONSE.
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf, "00 A4 01 0C 02 01 00", "00 A4 02 00 02 01 01",
                                                  "00 C0 00 00 0A", "00 B0 00 00 08"}));
    // Index 3 is the answer to GET RESPONSE. Behind 85 08, bytes 6 and 7 of the value are 00 08,
    // and that size becomes the Le 08 of the READ BINARY that follows.
    EXPECT_EQ(gemplus.bench.answers()[3], "85 08 02 00 01 01 00 00 00 08 90 00");
}

// Each row puts its own FCI in place of the card's and checks the result, the size, the trace text
// and the last event. Example: 01 2C gives 300. FD E8 is 65000 and still accepted, while FD E9 is
// 65001 and refused. Object 85 has to come first: behind an object 84 it is not looked for.
TEST(GemplusFileSize, TheSizeIsInBytes6And7OfTag85)
{
    struct Row {
        const char* name;
        const char* fci;
        int size;
        const char* trace;
    };
    const Row rows[] = {
        {"8 bytes", "85 08 02 00 45 41 00 00 01 2C", 300, "size file : 300"},
        {"more bytes", "85 0A 02 00 45 41 00 00 FD E8 11 22 86 01 00", 65000, "size file : 65000"},
        {"7 bytes", "85 07 02 00 45 41 00 00 01", -1, "begin_value+8 too  big"},
        {"past the data", "85 09 02 00 45 41 00 00 01 2C", -1, "begin_value+size_value too big"},
        {"another first tag", "84 01 00 85 08 02 00 45 41 00 00 01 2C", -1, "tag=0x84 != 0x85"},
        {"no object", "", -1, "tag=0 != 0x85"},
        {"too great", "85 08 02 00 45 41 00 00 FD E9", -1, "file size 65001 to great"},
    };
    // The certificate file's FCI has 20 bytes (an object 86 after 85), so that GET RESPONSE asks
    // for enough to take every answer below in its place.
    sim::CardImage image = gemplusTestImage();
    // The longest FCI in the table, the one for 65000, has 15 bytes, so 20 leave room. A longer
    // row needs a longer extra object here.
    image.find(sim::Path{0x3F00, 0x5015, 0x4541})->fciExtra = sim::hex("86 08 00 00 00 00 00 00 00 00");
    for (const Row& row : rows) {
        // A new card for each row, so that the fault set for one row cannot answer the next one.
        FamilyCardBench gemplus(image, {CardGemplusTkarvo::cardId, -1, 0});
        ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
        ASSERT_TRUE(gemplus.card->selectSigDirectory());
        std::string fci = row.fci;
        // The fault text separates its own parts with a space, so the FCI goes in without any. The
        // empty row becomes raw=9000, a success status with no data, which getFileSize reports as
        // tag 0.
        fci.erase(std::remove(fci.begin(), fci.end(), ' '), fci.end());
        ASSERT_TRUE(gemplus.bench.addFault("header=00C0 raw=" + fci + "9000"));
        // Drops what init and the directory selection left in the log, so that the events checked
        // below come from getFileSize.
        gemplus.forget();
        CardTraceRecorder trace;
        int size = -1;
        EXPECT_EQ(gemplus.card->getFileSize({0x45, 0x41}, size), row.size >= 0) << row.name;
        EXPECT_EQ(size, row.size) << row.name;
        EXPECT_TRUE(trace.hasMessage(row.trace, "CardGemplusModifyAble::getFileSize")) << row.name << "\n"
                                                                                        << trace.allText();
        EXPECT_EQ(gemplus.events->events().back(), (SeLogEvent{row.size >= 0 ? LG_CARD_SUCCESS : LG_CARD_FAILED, false}))
            << row.name;
    }
}

// The steps build on each other: the change makes "56789" the valid PIN, so the later verify of
// "1234" must fail, and the last changePin has to name "56789" as the old PIN.
TEST(GemplusPin, VerifyPadsWithFfAndChangePacksTheDigits)
{
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    CardTraceRecorder trace;
    ASSERT_TRUE(gemplus.card->changePin(SecretUniString("1234"), SecretUniString("56789")));
    // Each PIN gets 4 bytes with two digits to a byte: "1234" becomes 12 34 FF FF, and "56789"
    // becomes 56 78 9F FF, where F fills the half byte left by the odd digit. Eight digits are the
    // most that fit.
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf, "80 24 00 02 08 12 34 FF FF 56 78 9F FF"}));
    EXPECT_EQ(gemplus.events->events().back(), (SeLogEvent{LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, false}));
    gemplus.forget();
    EXPECT_TRUE(gemplus.card->verify(SecretUniString("56789")));
    // A wrong PIN of valid length does go to the card, unlike the lengths refused further down;
    // the command list shows both VERIFY commands.
    EXPECT_FALSE(gemplus.card->verify(SecretUniString("1234")));
    EXPECT_EQ(gemplus.bench.commands(),
              (Commands{"00 20 00 02 08 35 36 37 38 39 FF FF FF", verifyPin}));
    EXPECT_TRUE(familyEventsInOrder(gemplus.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_PIN_WRONG,
                                                         LG_CARD_FAILED}));

    // Lengths 4 to 8: refused before anything is sent (CHANGE after the MF).
    gemplus.forget();
    EXPECT_FALSE(gemplus.card->verify(SecretUniString("123")));
    // The old PIN is the right one here, so the 9 digits of the new PIN are the sole cause of the
    // refusal.
    EXPECT_FALSE(gemplus.card->changePin(SecretUniString("56789"), SecretUniString("123456789")));
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf}));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 3) not valid."));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length."));
    // This line comes from the successful change at the start, since the recorder lives for the
    // whole test. The header stays readable and the 8 PIN bytes are masked.
    EXPECT_TRUE(trace.hasMessage("command: 80 24 00 02 08 ** ** ** ** ** ** ** **"));
    for (const char* value : {"1234", "56789"})
        EXPECT_FALSE(trace.containsValue(value)) << value;
}

// The block 00 01 FF … FF 00 <data> written from its last byte to its first.
ByteBuffer reversedBlock(const ByteBuffer& data)
{
    ByteBuffer block = fromHex("00 01");
    // The 3 bytes taken off are 00 01 in front and the 00 before the data: 35 bytes of data get 90
    // bytes FF, 123 bytes get 2. The data must not exceed 125 bytes, or the count goes negative
    // and filler casts it to a huge size.
    block.insert(block.size(), filler(128 - 3 - data.size(), 0xFF));
    block.append(0x00);
    block.insert(block.size(), data);
    return reversed(block);
}

// Follows sign through its three outcomes: a signature, an empty answer and a refused PIN. In all
// of them the MF is selected last, so the application does not stay selected after a failure.
TEST(GemplusSign, TheBlockAndTheSignatureTravelReversed)
{
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    CardTraceRecorder trace;
    ByteBuffer signature;
    ASSERT_TRUE(gemplus.card->sign(SecretUniString(gemplusPin), digestInfo, signature)) << trace.allText();
    // The data: the DigestInfo reversed, 00, 90 bytes FF, 01, 00.
    const ByteBuffer block = reversedBlock(digestInfo);
    ASSERT_EQ(block.size(), 128);
    // Checks the layout made by the helper before it is used as the expectation: 35 bytes of
    // reversed data and 93 of reversed padding (1 + 90 + 2) make up the 128.
    EXPECT_EQ(ByteBuffer(block.data(), 35), reversed(digestInfo));
    ByteBuffer padding = fromHex("00");
    padding.insert(padding.size(), filler(90, 0xFF));
    padding.insert(padding.size(), fromHex("01 00"));
    EXPECT_EQ(ByteBuffer(block.data() + 35, 93), padding);
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf, verifyPin, selectApplication, prepareKey,
                                                  "80 1C 00 FF 80 " + hexText(block), "00 C0 00 00 80", selectMf}));
    ASSERT_EQ(signature.size(), 128);
    EXPECT_TRUE(familySignatureOpens(gemplusCertificate(), digestInfo, signature));
    EXPECT_TRUE(familyEventsInOrder(gemplus.events->events(), {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS}));

    // An answer without data is no signature.
    gemplus.forget();
    ASSERT_TRUE(gemplus.bench.addFault("header=00C0 raw=9000"));
    EXPECT_FALSE(gemplus.card->sign(SecretUniString(gemplusPin), digestInfo, signature));
    // The buffer still held the signature of the call before, so an empty one proves that a failed
    // sign clears it.
    EXPECT_TRUE(signature.isEmpty());
    EXPECT_TRUE(gemplus.events->received(LG_CARD_FAILED, false));
    EXPECT_EQ(gemplus.bench.commands().back(), selectMf);
    gemplus.bench.clearFaults();

    // A refused PIN: no signature, the MF all the same.
    gemplus.forget();
    // The sequence breaks off after VERIFY: neither the application nor the key command is sent,
    // just the closing select of the MF.
    EXPECT_FALSE(gemplus.card->sign(SecretUniString("9999"), digestInfo, signature));
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf, "00 20 00 02 08 39 39 39 39 FF FF FF FF", selectMf}));
}

TEST(GemplusSign, OnlyDataThatFillsTheBlockOfLc128IsSent)
{
    struct Row {
        int size;
        bool sent;
    };
    // Below 124 bytes the data is padded to 128; 128 bytes go as they are; 124 to 127 and more
    // than 128 would not make 128 bytes.
    const Row rows[] = {{0, true}, {123, true}, {124, false}, {127, false}, {128, true}, {129, false}};
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    // modSign is called directly below, and it neither verifies the PIN nor selects the
    // application as sign does. Both are done once here and hold for all rows, because forget does
    // not reset the card.
    ASSERT_TRUE(gemplus.card->verify(SecretUniString(gemplusPin)));
    ASSERT_TRUE(gemplus.card->selectSigDirectory());
    for (const Row& row : rows) {
        gemplus.forget();
        CardTraceRecorder trace;
        const ByteBuffer data = filler(row.size, 0x3C);
        ByteBuffer result;
        // A refused size must fail before prepareKey, leaving no command and exactly one failure
        // event. An accepted size sends the three commands and ends there; selecting the MF again
        // is left to sign.
        EXPECT_EQ(gemplus.signer()->modSign(gemplus.module(), data, result), row.sent) << row.size;
        if (!row.sent) {
            EXPECT_TRUE(gemplus.bench.commands().empty()) << row.size;
            EXPECT_TRUE(trace.hasMessage("failed")) << row.size;
            EXPECT_EQ(gemplus.events->events(), (SeLogEvents{{LG_CARD_FAILED, false}})) << row.size;
            continue;
        }
        // 128 bytes get no padding but are still reversed. For 123 bytes the block before
        // reversing is 00 01 FF FF 00 and the data, 5 + 123 = 128.
        const ByteBuffer block = row.size == 128 ? reversed(data) : reversedBlock(data);
        EXPECT_EQ(gemplus.bench.commands(),
                  (Commands{prepareKey, "80 1C 00 FF 80 " + hexText(block), "00 C0 00 00 80"}))
            << row.size;
        EXPECT_EQ(result.size(), 128) << row.size;
    }
}

TEST(GemplusDecipher, IsOneRawRsaOperationOnExactly128Bytes)
{
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    CardTraceRecorder trace;
    ByteBuffer plain;
    // Both overloads check the length first, so a wrong one costs neither a select nor a PIN try.
    EXPECT_FALSE(gemplus.card->decipher(SecretUniString(gemplusPin), filler(127, 0x42), plain));
    EXPECT_FALSE(gemplus.card->decipher(filler(129, 0x42), plain, false));
    EXPECT_TRUE(gemplus.bench.commands().empty());
    EXPECT_TRUE(trace.hasMessage("data length 127 != 128"));

    // m^e under the card's key, deciphered: m again, as a raw block.
    const sim::RsaKey& key = gemplusKey();
    sim::Bytes message(128, 0x00);
    // Byte 0 stays 00, which keeps the number below the 128-byte modulus, as raw RSA needs. The
    // others vary, so a block in the wrong order would show; the cast wraps, for example 37 * 7 =
    // 259 becomes 3.
    for (std::size_t i = 1; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7);
    sim::Bytes cipher;
    ASSERT_TRUE(key.publicOperation(message, cipher));
    const ByteBuffer data(cipher.data(), 128);
    ASSERT_TRUE(gemplus.card->decipher(SecretUniString(gemplusPin), data, plain)) << trace.allText();
    // All 128 bytes come back, the leading 00 included: decipher removes no padding and leaves
    // that to its caller.
    EXPECT_EQ(plain, ByteBuffer(message.data(), 128));
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf, verifyPin, selectApplication, prepareKey,
                                                  "80 1C 00 FF 80 " + hexText(reversed(data)), "00 C0 00 00 80",
                                                  selectMf}));
    // The PIN stays verified: without PIN the MF is selected afterwards whatever the flag says.
    gemplus.forget();
    ASSERT_TRUE(gemplus.card->decipher(data, plain, false));
    EXPECT_EQ(plain, ByteBuffer(message.data(), 128));
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectApplication, prepareKey,
                                                  "80 1C 00 FF 80 " + hexText(reversed(data)), "00 C0 00 00 80",
                                                  selectMf}));
}

TEST(GemplusRefusals, NoRetryCounterAndNoReset)
{
    FamilyCardBench gemplus(gemplusTestImage(), {CardGemplusTkarvo::cardId, -1, 0});
    ASSERT_TRUE(gemplus.init()) << gemplus.bench.error();
    // Starts at 3 so that the -1 below must have been written by getFbz itself.
    int remaining = 3;
    EXPECT_FALSE(gemplus.card->getFbz(remaining));
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(gemplus.events->events(), (SeLogEvents{{LG_CARD_FAILED, false}}));
    gemplus.forget();
    // This refusal is silent, with no event and no command, while getFbz above reports a failure
    // event.
    EXPECT_FALSE(gemplus.card->resetRetryCounter(SecretUniString("12345678"), SecretUniString(gemplusPin)));
    EXPECT_TRUE(gemplus.events->events().empty());
    EXPECT_TRUE(gemplus.bench.commands().empty());
    EXPECT_TRUE(gemplus.card->isProtocolT0());

    // The PIN-pad templates, the verification directory.
    SecureChangePinInfo change;
    ASSERT_TRUE(gemplus.card->getSecureInitPinBytes(change));
    EXPECT_EQ(change.apdu, fromHex("80 24 00 02 08 FF FF FF FF FF FF FF FF"));
    // Positions count from 1: five header bytes, then the old PIN in bytes 6 to 9 and the new one
    // from byte 10. That matches the 4 packed bytes per PIN that changePin sends.
    EXPECT_EQ(change.oldPinPosition, 6);
    EXPECT_EQ(change.newPinPosition, 10);
    EXPECT_EQ(change.format, 2);
    SecureVerifyPinInfo verify;
    ASSERT_TRUE(gemplus.card->getSecureVerifyBytes(verify));
    EXPECT_EQ(verify.apdu, fromHex("00 20 00 02 08 FF FF FF FF FF FF FF FF"));
    EXPECT_EQ(verify.pinPosition, 6);
    EXPECT_EQ(verify.format, 0);
    ASSERT_TRUE(gemplus.card->selectSecureVerifyDirectory());
    EXPECT_EQ(gemplus.bench.commands(), (Commands{selectMf}));
}

// The card objects are built without a handler, since the module table and the ids need no card.
TEST(GemplusModules, OneModuleWhateverTheCardIdAsked)
{
    CardGemplusTkarvo card(nullptr);
    SignMod module;
    ASSERT_TRUE(card.getSignMod(module));
    EXPECT_TRUE(module.useAble);
    EXPECT_EQ(card.getCardId(), 0x04000039u);
    EXPECT_EQ(module.efSignCert[0], 0x45);
    EXPECT_EQ(module.efSignCert[1], 0x41);
    EXPECT_EQ(module.pin.reference, 0x02);
    EXPECT_EQ(module.pin.minLength, 4);
    EXPECT_EQ(module.pin.maxLength, 8);
    EXPECT_TRUE(module.couldDecipher);
    EXPECT_EQ(module.decipherType, 0);
    // The registry builds it for its card id only.
    FamilyRegistry registry;
    registerAllFamilies(registry);
    // The modifier 7 and the last field 1 do not matter to the registry here; the card id decides,
    // and the next id, 0400003A, gives null.
    EXPECT_NE(registry.createCard(nullptr, 2, CardTypeEntry{0x04000039, 7, 1}), nullptr);
    EXPECT_EQ(registry.createCard(nullptr, 2, CardTypeEntry{0x0400003A, -1, 0}), nullptr);
    EXPECT_FALSE(card.setToMod(&module, CardTypeEntry{0x0400003A, -1, 0}));
    // useAble was true from getSignMod, so setToMod has to clear it when it does not know the id.
    EXPECT_FALSE(module.useAble);

    module.cardName = "Gemplus scanned";
    CardGemplusCreatedMod created(nullptr, module);
    EXPECT_STREQ(created.getCardName().c_str(), "Gemplus scanned");
    // A created module takes its name from the SignMod it is given, but it reports this id of its
    // own instead of 04000039.
    EXPECT_EQ(created.getCardId(), 0x84000000u);
}

TEST(GemplusSwText, TheOrgaTextsWithTheGemplusRows)
{
    struct Row {
        const char* response;
        bool found;
        const char* text;
    };
    const Row rows[] = {
        {"63 00", true, " Authentication Failed Warning"},
        {"62 82", false, ""},
        {"62 81", true, " IADF error : ... data maybe corrupt"},
        {"62 84", true, " File descriptor error"},
        {"6A 82", true, " File Not Found Error"},
        {"63 C1", true, " Update Retry Warning"},
        {"6A 81", false, ""},
        {"62", false, "response.size () < 2"},
    };
    CardGemplusTkarvo card(nullptr);
    for (const Row& row : rows) {
        // The text starts filled, so the rows that expect "" show that an unknown status word
        // clears it. An answer of one byte also returns false, but leaves a message instead.
        UniString text("before");
        EXPECT_EQ(card.getSwText(fromHex(row.response), text), row.found) << row.response;
        EXPECT_STREQ(text.c_str(), row.text) << row.response;
    }
}

} // namespace
