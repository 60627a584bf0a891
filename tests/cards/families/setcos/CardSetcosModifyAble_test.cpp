// The SETCOS family on the simulated SETCOS card (T=0): recognition, which lists nothing, the
// T-KARVO profile, the 00-padded PIN blocks, the retry counter of the empty VERIFY, the
// three-step signature and the authentication, the directory lists and the status texts. Every
// test asserts the commands the card received.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/setcos/CardSetecTkarvo.h"
#include "cards/families/setcos/CardSetcosTestMod.h"
#include "sim/card/Card.h"
#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/cards/families/FamilyCardBench.h"
#include "support/cards/families/FamilyRecognition.h"
#include "support/cards/families/FamilyTestKeys.h"
#include "support/cards/families/setcos/SetcosTestCard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// The first number is the card id that CardSetecTkarvo reports. The same entry opens every
// simulated card in these tests.
const CardTypeEntry tkarvo{0x0500003A, -1, 0};
// SELECT by name (P1 04) without answer data (P2 0C). The six name bytes are the profile's
// signDfName, so a change there changes this command too.
const std::string selectApplication = "00 A4 04 0C 06 D2 76 00 00 66 01";
const std::string selectMf = "00 A4 00 0C 02 3F 00";
// PIN 01 "123456" in its 8-byte block.
const std::string verifyPin = "00 20 00 01 08 31 32 33 34 35 36 00 00";

// Recognition finds the family but no card in it, because getCardTypes of the family's module
// leaves the list empty. The profile itself is then checked on objects built without a card
// handler.
TEST(SetcosRecognition, TheProbeListsNothingAndTheProfileAlwaysHasItsModule)
{
    SimCardBench bench(setcosTestImage());
    ASSERT_TRUE(bench.ready()) << bench.error();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    FamilyRecognition recognition(registry, &bench.handler());
    CardTraceRecorder trace;
    Recognition found;
    // The result is false although familyCode is filled in. A caller must not take a set family
    // code for a recognised card.
    EXPECT_FALSE(recognition.recognise(bench.slotId(), found));
    EXPECT_EQ(found.familyCode, 0x05000000u);
    EXPECT_TRUE(found.listed.empty());
    EXPECT_TRUE(trace.hasError("CERR_I_CARD_UNKNOWN", "from getCardTypes ()")) << trace.allText();

    CardSetcosTestMod probe(nullptr);
    EXPECT_EQ(probe.getCardId(), 0u);
    EXPECT_STREQ(probe.getCardName().c_str(), "CardSetcosTestMod");
    // The list starts with one entry, so an empty list afterwards proves that getCardTypes clears
    // what it is given and does not merely add nothing.
    CardTypeList types{tkarvo};
    probe.getCardTypes(types);
    EXPECT_TRUE(types.empty());

    // The profile's own id, zero and an id with another top byte all end as 0x0500003A: the
    // constructor argument does not choose the card type here.
    for (DWORD given : {0x0500003Au, 0u, 0x0600003Cu}) {
        CardSetecTkarvo card(nullptr, given);
        EXPECT_EQ(card.getCardId(), 0x0500003Au) << given;
        SignMod module;
        ASSERT_TRUE(card.getSignMod(module));
        EXPECT_TRUE(module.useAble);
        EXPECT_STREQ(module.cardName.c_str(), "SETCOS T-KARVO (DS)");
        EXPECT_EQ(module.signType, 0);
        // File ids are held high byte first: C0 00 for the certificate and 00 60 for the public
        // key. The directory list further down returns the same two ids.
        EXPECT_EQ(module.efSignCert[0], 0xC0);
        EXPECT_EQ(module.efSignCert[1], 0x00);
        EXPECT_EQ(module.efPublicKey[0], 0x00);
        EXPECT_EQ(module.efPublicKey[1], 0x60);
        // This byte travels in the MSE commands as 84 01 50, and the PIN reference 01 below is P2
        // of VERIFY and CHANGE REFERENCE DATA.
        EXPECT_EQ(module.keyId, 0x50);
        EXPECT_EQ(module.pin.reference, 0x01);
        EXPECT_EQ(module.pin.minLength, 6);
        EXPECT_EQ(module.pin.maxLength, 8);
        EXPECT_EQ(module.signDfName, fromHex("D2 76 00 00 66 01"));
        EXPECT_EQ(card.fileSizeTag(), 0x81);
        EXPECT_EQ(card.selectFileWithInfoP2(), 0x00);
        EXPECT_TRUE(card.cardCapability2());
        EXPECT_TRUE(card.isVerifyAbleKl23());
        EXPECT_TRUE(card.isChangePinAbleKl23());
        // No PIN-pad templates.
        SecureVerifyPinInfo verifyInfo;
        SecureChangePinInfo changeInfo;
        EXPECT_FALSE(card.getSecureVerifyBytes(verifyInfo));
        EXPECT_FALSE(card.getSecureChangeBytes(changeInfo));
        EXPECT_FALSE(card.getSecureInitPinBytes(changeInfo));
    }
}

// A VERIFY without data asks for the retry counter and presents no PIN. 63 C2 gives the low
// nibble, 2, and 69 83 counts as a known 0. Even 90 00 is a failure here, since it carries no
// counter.
TEST(SetcosFbz, TheAnswerToTheEmptyVerify)
{
    struct Row {
        const char* answer;
        bool counted;
        int remaining;
        DWORD lastEvent;
    };
    const Row rows[] = {
        {"63C2", true, 2, LG_CARD_SUCCESS},
        {"6983", true, 0, LG_CARD_SUCCESS},
        {"9000", false, -1, LG_CARD_FAILED},
        {"6A88", false, -1, LG_CARD_FAILED},
    };
    for (const Row& row : rows) {
        FamilyCardBench setcos(setcosTestImage(), tkarvo);
        ASSERT_TRUE(setcos.init()) << setcos.bench.error();
        // The fault is tied to the header 00 20 00 01, so the SELECT that getFbz sends first still
        // gets the card's own answer.
        ASSERT_TRUE(setcos.bench.addFault(std::string("header=00200001 sw=") + row.answer));
        CardTraceRecorder trace;
        // 9 is not an expected result in any row, which shows that getFbz writes the variable on
        // failure as well, with -1.
        int remaining = 9;
        EXPECT_EQ(setcos.card->getFbz(remaining), row.counted) << row.answer;
        EXPECT_EQ(remaining, row.remaining) << row.answer;
        EXPECT_EQ(setcos.bench.commands(), (Commands{selectApplication, "00 20 00 01"})) << row.answer;
        EXPECT_EQ(setcos.events->events().back(), (SeLogEvent{row.lastEvent, false})) << row.answer;
        EXPECT_TRUE(trace.hasMessage("FBZ = " + std::to_string(row.remaining) + "\n", "CardSetcosModifyAble::getFbz"))
            << trace.allText();
    }
    // The card's own counter, without faults.
    FamilyCardBench setcos(setcosTestImage(), tkarvo);
    ASSERT_TRUE(setcos.init()) << setcos.bench.error();
    int remaining = -1;
    EXPECT_TRUE(setcos.card->getFbz(remaining));
    EXPECT_EQ(remaining, 3);
}

// PINs go out as 8-byte blocks filled up with 00, and a change sends the old block followed by the
// new one. PIN lengths are checked against the profile's 6 to 8.
TEST(SetcosPin, VerifyAndChangeSendEightBytePinBlocks)
{
    {
    FamilyCardBench setcos(setcosTestImage(), tkarvo);
    ASSERT_TRUE(setcos.init()) << setcos.bench.error();
    // verify sends no SELECT of its own, so the directory must be current before it. The first
    // SELECT in the list below comes from here, the second from changePin.
    ASSERT_TRUE(setcos.card->selectSigDirectory());
    CardTraceRecorder trace;
    EXPECT_TRUE(setcos.card->verify(SecretUniString(setcosPin)));
    EXPECT_TRUE(setcos.card->changePin(SecretUniString(setcosPin), SecretUniString("87654321")));
    // Lc 10 is 16 bytes, two blocks of 8: "123456" with two 00 bytes, then "87654321", which fills
    // its block exactly.
    EXPECT_EQ(setcos.bench.commands(),
              (Commands{selectApplication, verifyPin, selectApplication,
                        "00 24 00 01 10 31 32 33 34 35 36 00 00 38 37 36 35 34 33 32 31"}));
    EXPECT_TRUE(familyEventsInOrder(setcos.events->events(),
                                    {LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED, LG_CARD_SUCCESS | LG_CARD_PIN_ACCEPTED}));
    // The PINs may not show up in the trace as text, nor as hex digits with or without spaces
    // between the bytes.
    for (const char* value : {setcosPin, "87654321", "31 32 33 34 35 36", "3132333435"})
        EXPECT_FALSE(trace.containsText(value)) << value;

    // The new PIN holds; lengths outside 6 to 8 are refused before anything is sent.
    setcos.forget();
    // initPin sends the same command as changePin. It succeeds with 87654321 as the old PIN, which
    // proves that the change above took effect, and it puts the first PIN back.
    EXPECT_TRUE(setcos.card->initPin(SecretUniString("87654321"), SecretUniString(setcosPin)));
    EXPECT_FALSE(setcos.card->verify(SecretUniString("12345")));
    EXPECT_FALSE(setcos.card->changePin(SecretUniString(setcosPin), SecretUniString("123456789")));
    // The second SELECT belongs to the refused changePin, which selects the directory before it
    // looks at the lengths. The refused verify left no command.
    EXPECT_EQ(setcos.bench.commands(),
              (Commands{selectApplication, "00 24 00 01 10 38 37 36 35 34 33 32 31 31 32 33 34 35 36 00 00",
                        selectApplication}));
    EXPECT_TRUE(trace.hasMessage("Pin length (= 5) not valid.", "CardSetcosModifyAble::modVerify"));
    EXPECT_TRUE(trace.hasMessage("Incorrect Pin length.", "CardSetcosModifyAble::modChangePin"));
    }

    // Without the signature directory no CHANGE REFERENCE DATA goes out.
    sim::CardImage image = setcosTestImage();
    // With DF 01 gone from the image the SELECT by name fails, and changePin has to stop there.
    image.mf.children.remove_if([](const sim::FileNode& node) { return node.fid == 0xDF01; });
    FamilyCardBench bare(image, tkarvo);
    ASSERT_TRUE(bare.init()) << bare.bench.error();
    EXPECT_FALSE(bare.card->changePin(SecretUniString(setcosPin), SecretUniString("87654321")));
    EXPECT_EQ(bare.bench.commands(), (Commands{selectApplication}));
    EXPECT_EQ(bare.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// Signing takes three commands: MSE names key and algorithm, the next hands over the hash, and the
// last fetches the signature. They depend on each other in this order.
TEST(SetcosSign, HashThenSignatureWithTheSha1OfTheDigestInfo)
{
    FamilyCardBench setcos(setcosTestImage(), tkarvo);
    ASSERT_TRUE(setcos.init()) << setcos.bench.error();
    // The card gets just the last 20 bytes, the bare hash. In the 35-byte DigestInfo they start at
    // offset 15, and Lc 14 is 20.
    const ByteBuffer digestInfo = familySha1DigestInfo();
    const std::string mse = "00 22 81 B6 06 84 01 50 80 01 12";
    const std::string hash = "00 2A 90 81 14 " + hexText(digestInfo.tail(digestInfo.size() - 20));
    const std::string pso = "00 2A 9E 9A 80";
    CardTraceRecorder trace;
    ByteBuffer signature;
    ASSERT_TRUE(setcos.card->sign(SecretUniString(setcosPin), digestInfo, signature)) << trace.allText();
    // With a PIN, sign wraps the three steps: SELECT and VERIFY before them, and a return to the
    // MF after them.
    EXPECT_EQ(setcos.bench.commands(), (Commands{selectApplication, verifyPin, mse, hash, pso, selectMf}));
    // Although the hash alone was sent, the signature must match the whole DigestInfo.
    EXPECT_TRUE(familySignatureOpens(setcosCertificate(), digestInfo, signature));
    for (const char* step : {"---- 8. MSE\n", "---- 9. PUT\n", "----10. PSO Digitalesignatur\n", "success"})
        EXPECT_TRUE(trace.hasMessage(step, "CardSetcosModifyAble::modSign")) << step;

    // Without PIN the signature directory is always selected.
    setcos.forget();
    // No VERIFY goes out, and the card still accepts the key from the sign call before. With false
    // as the last argument no SELECT of the MF follows.
    ASSERT_TRUE(setcos.card->sign(digestInfo, signature, false));
    EXPECT_EQ(setcos.bench.commands(), (Commands{selectApplication, mse, hash, pso}));

    // Data without 20 hash bytes is refused before anything is sent.
    setcos.forget();
    EXPECT_FALSE(setcos.signer()->modSign(setcos.module(), ByteBuffer(digestInfo.data(), 19), signature));
    EXPECT_TRUE(setcos.bench.commands().empty());
    EXPECT_EQ(setcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// Sign type 1 replaces the hash steps by INTERNAL AUTHENTICATE, which carries the data whole. The
// MSE differs too: 41 A4 with algorithm 01 instead of 81 B6 with 12.
TEST(SetcosSign, OtherSignTypesAuthenticateWithInternalAuthenticate)
{
    FamilyCardBench setcos(setcosTestImage(), tkarvo);
    ASSERT_TRUE(setcos.init()) << setcos.bench.error();
    // modSign neither selects nor verifies, so both are done here, and forget below drops their
    // commands from the list.
    ASSERT_TRUE(setcos.card->selectSigDirectory());
    ASSERT_TRUE(setcos.card->verify(SecretUniString(setcosPin)));
    SignMod module = setcos.module();
    module.signType = 1;
    ByteBuffer data;
    // The bytes run from A0 to C3. 36 bytes make Lc 24, so a cut to the last 20 bytes would show
    // in the command.
    for (int i = 0; i < 36; ++i)
        data.append(static_cast<BYTE>(0xA0 + i));
    setcos.forget();
    ByteBuffer result;
    ASSERT_TRUE(setcos.signer()->modSign(module, data, result));
    // T=0: the answer waits for GET RESPONSE.
    EXPECT_EQ(setcos.bench.commands(), (Commands{"00 22 41 A4 06 84 01 50 80 01 01",
                                                 "00 88 10 00 24 " + hexText(data) + " 80", "00 C0 00 00 80"}));
    EXPECT_TRUE(familySignatureOpens(setcosCertificate(), data, result));

    // The card's refusal: 0x800000 last, nothing in the result.
    setcos.forget();
    ASSERT_TRUE(setcos.bench.addFault("header=00881000 sw=6982"));
    EXPECT_FALSE(setcos.signer()->modSign(module, data, result));
    // The variable still held the signature of the call before, so this checks that a failure
    // empties it.
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(setcos.events->events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
}

// One command lists the current directory: P2 02 asks for the EFs and P2 01 for the DFs. The
// answer is a row of two-byte ids.
TEST(SetcosLists, FileIdsOfTheCurrentDirectory)
{
    ByteBuffer ids;
    {
    FamilyCardBench setcos(setcosTestImage(), tkarvo);
    ASSERT_TRUE(setcos.init()) << setcos.bench.error();
    ASSERT_TRUE(setcos.card->selectSigDirectory());
    setcos.forget();
    CardTraceRecorder trace;
    ASSERT_TRUE(setcos.card->listChildEfs(ids));
    EXPECT_EQ(ids, fromHex("C0 00 00 60"));
    ASSERT_TRUE(setcos.card->listChildDfs(ids));
    // The DF list replaces the EF list that the buffer still held; nothing is appended.
    EXPECT_EQ(ids, fromHex("DF 02"));
    EXPECT_EQ(setcos.bench.commands(), (Commands{"80 AA 00 02 00", "80 AA 00 01 00"}));

    // An odd answer fails, in the scope the TCOS 2 family's list shares.
    setcos.forget();
    // Three data bytes cannot be split into two-byte ids. The traced size 5 counts the status word
    // as well: 3 + 2.
    ASSERT_TRUE(setcos.bench.addFault("header=80AA raw=C000009000"));
    EXPECT_FALSE(setcos.card->listChildEfs(ids));
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(trace.hasMessage("invalid card response size 5", "CardTelesecModifyAble::listChildEfs"))
        << trace.allText();
    }

    // Off T=0 the command carries one more 00 (this T=0 card takes it for a cut extended length).
    sim::CardImage image = setcosTestImage();
    image.protocol = sim::Protocol::T1;
    FamilyCardBench t1(image, tkarvo);
    ASSERT_TRUE(t1.init()) << t1.bench.error();
    ASSERT_FALSE(t1.card->isProtocolT0());
    // The return value is left unchecked, because this card does not accept the longer command;
    // what counts is the bytes sent.
    t1.card->listChildEfs(ids);
    EXPECT_EQ(t1.bench.commands(), (Commands{"80 AA 00 02 00 00"}));
}

// The text belongs to the last two bytes of the answer, so data in front of them does not matter:
// 01 63 C7 is looked up as 63 C7.
TEST(SetcosTexts, WindowsCodePageTextsWithALineFeed)
{
    CardSetecTkarvo card(nullptr, 0);
    UniString text;
    ASSERT_TRUE(card.getSwText(fromHex("69 81"), text));
    // The comparison is made on wide characters because the apostrophe is U+2019, which is not
    // ASCII and has a different byte value in each encoding.
    EXPECT_EQ(std::wstring(text.w_str()), L" RES _FILE_ERR - file doesn\u2019t exist or exists already\n");
    ASSERT_TRUE(card.getSwText(fromHex("01 63 C7"), text));
    EXPECT_STREQ(text.c_str(), " RES _VERIF_WARN PIN verification failed, attempts counter\n");
    ASSERT_TRUE(card.getSwText(fromHex("6C 20"), text));
    EXPECT_STREQ(text.c_str(), " RES _REDO_ERR wrong length Lc (NN = proper length)\n");
    // An unknown status word empties the text of the lookup before, while an answer under two
    // bytes returns false with a message in the text.
    EXPECT_FALSE(card.getSwText(fromHex("6D 00"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(card.getSwText(fromHex("90"), text));
    EXPECT_STREQ(text.c_str(), "response.size () < 2");
}

} // namespace
