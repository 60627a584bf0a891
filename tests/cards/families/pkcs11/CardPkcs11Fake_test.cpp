// The PKCS#11 card on the fake module, for what SoftHSM2 cannot show: key positions in a known
// order, module kind 10, every answer of C_Login and C_SetPIN, the second PIN-change attempt,
// token flags and labels, oversized results, PIN buffers, and the registry of the family.
#include "cards/families/all/AllFamilies.h"
#include "cards/families/pkcs11/CardPKCS11.h"
#include "cards/families/pkcs11/CardPkcs11TestMod.h"
#include "cards/families/pkcs11/CardZkaP11.h"

#include "support/Bytes.h"
#include "support/FakeTokenTest.h"
#include "support/cards/CertFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The input of the signature tests. Its last byte, 9D, has to come back as byte 127 of the fake's
// signature.
const ByteBuffer digestInfo = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 "
                                      "78 50 C2 6C 9C D0 D8 9D");

// The PKCS#1 type-2 block of the fake's 128-byte keys around data.
ByteBuffer encryptionBlock(const ByteBuffer& data)
{
    // Five data bytes give 2 header bytes, 120 of 5A, the 00 and the data, 128 in all. Empty data
    // gives 125 of 5A and ends with the 00. More than 125 data bytes would make the block longer
    // than the key.
    ByteBuffer block = bytes({0x00, 0x02});
    while (block.size() < 128 - data.size() - 1)
        block.append(0x5A);
    // The first zero after the header ends the padding, so the filler above must not be zero.
    block.append(0x00);
    block.insert(block.size(), data);
    return block;
}

class Pkcs11FakeTest : public FakeTokenTest {
protected:
    // This name hides the base class template, so the call must be qualified; unqualified, it
    // would find this function, which takes no template argument.
    std::unique_ptr<CardPKCS11> pairedCard() { return FakeTokenTest::pairedCard<CardPKCS11>(); }
};

} // namespace

TEST_F(Pkcs11FakeTest, KeyPositionsFollowTheModulesOrderAndOnlyCertifiedKeysPair)
{
    CK_OBJECT_HANDLE signKey = 0;
    CK_OBJECT_HANDLE signCert = 0;
    // The first key has ID 01 and no certificate; the second shares ID 02 with the certificate.
    // The key at position 0 therefore cannot pair, and the one at position 1 can.
    openToken(baseTokenFlags, 4, 8, [&] {
        addFakeObject(fake, 1, fakePublicKey({0x01}).add(CKA_LABEL, {'a', 'u', 't', 'h'}));
        signKey = addFakeObject(fake, 1, fakePublicKey({0x02}).add(CKA_LABEL, {'s', 'i', 'g', 'n'}));
        signCert = addFakeObject(fake, 1, certificateObject(fixtureCert("ee"), {0x02}));
    });

    // The second number of the entry is the key position. Position 0 is the key without a
    // certificate, so initCard fails and both handles stay 0, although a complete pair exists one
    // position further on.
    auto first = bench->card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    EXPECT_FALSE(first->initCard());
    EXPECT_TRUE(trace.hasMessage("-------------------------0 found NO   CERT- and KEYOBJECT")) << trace.allText();
    EXPECT_EQ(first->getKeyHandle(), 0u);
    EXPECT_EQ(first->getCertHandle(), 0u);
    // The key search: RSA keys that can verify.
    EXPECT_TRUE(containsLine(fake.logLines(), "C_FindObjectsInit(hSession=1, pTemplate=[0x100=0000000000000000,0x10A=01], "
                                              "ulCount=2)"))
        << fake.log();

    auto second = bench->card<CardPKCS11>(CardTypeEntry{0x10003000, 1, 0});
    ASSERT_TRUE(second->initCard());
    EXPECT_EQ(second->getKeyHandle(), signKey);
    EXPECT_EQ(second->getCertHandle(), signCert);
    EXPECT_EQ(second->getKeyId(), bytes({0x02}));
    EXPECT_TRUE(trace.hasMessage("Found Cert\n", "CardP11FindCertAndKeys::findCertByKeyObject"));

    struct Row {
        int position;
        std::vector<int> listed;
    };
    // Position -1 lists the pairs of every key and 1 just that key's. Position 0 has no
    // certificate and 2 lies past the last key, so both give an empty list and false. The pair
    // reports position 1, not 0, because the count runs over the keys found and not over the
    // pairs.
    for (const Row& row : {Row{-1, {1}}, Row{1, {1}}, Row{0, {}}, Row{2, {}}}) {
        ObjList<HwSlotPKCS11::CertKeyInfo> pairs;
        EXPECT_EQ(second->listCertKeyPairs(row.position, UniString(), pairs), !row.listed.empty()) << row.position;
        std::vector<int> positions;
        for (int i = 0; i < pairs.count(); ++i) {
            positions.push_back(pairs[i].position);
            EXPECT_EQ(pairs[i].hKey, signKey);
            EXPECT_EQ(pairs[i].hCert, signCert);
            EXPECT_EQ(pairs[i].keyId, bytes({0x02}));
        }
        EXPECT_EQ(positions, row.listed) << row.position;
    }

    // The probe lists the pair; its initCard pairs nothing.
    auto probe = bench->bare<CardPkcs11TestMod>();
    // Emptied first, so that the empty call list below proves that initCard asks the module
    // nothing; the types come from getCardTypes. The 1 in the listed entry is the key position,
    // ready for use in a card's CardTypeEntry.
    fake.clearLog();
    EXPECT_TRUE(probe->initCard());
    EXPECT_EQ(fake.calls(), Strings{});
    CardTypeList types;
    probe->getCardTypes(types);
    EXPECT_EQ(types, (CardTypeList{{0x10003000, 1, 0}}));
    EXPECT_EQ(probe->getCardId(), 0u);

    // By label, the position counts among the keys of that label; a label without a pair keeps
    // the current one.
    fake.clearLog();
    EXPECT_TRUE(first->selectKeyByName(UniString("sign")));
    EXPECT_EQ(first->getKeyHandle(), signKey);
    // The label joins the search template as attribute 0x3, CKA_LABEL, and 7369676E is the text
    // "sign" in hex.
    EXPECT_TRUE(containsLine(fake.logLines(), "0x10A=01,0x3=7369676E]")) << fake.log();
    // The key labelled "auth" exists but has no certificate, so the call fails and the pair chosen
    // before it stays, as the handles below show.
    EXPECT_FALSE(first->selectKeyByName(UniString("auth")));
    // This card was made for position 1, but just one key bears the label, at position 0 of that
    // search. The same name therefore works for the first card and fails here.
    EXPECT_FALSE(second->selectKeyByName(UniString("sign")));
    EXPECT_EQ(first->getKeyHandle(), signKey);
    EXPECT_EQ(first->getCertHandle(), signCert);
    EXPECT_EQ(first->getKeyId(), bytes({0x02}));
}

TEST_F(Pkcs11FakeTest, ModuleKindTenPairsKeysThatCannotVerify)
{
    struct Row {
        const char* manufacturer;
        int kind;
        bool pairs;
    };
    // The manufacturer string of the token decides the module kind. Both rows hold the same
    // objects, so the kind alone makes the difference between pairing and failing.
    for (const Row& row : {Row{"OPENLiMiT SignCubes GmbH", 10, true}, Row{"Palvorin", 2, false}}) {
        SCOPED_TRACE(row.manufacturer);
        CK_OBJECT_HANDLE privateKey = 0;
        openToken(baseTokenFlags, 4, 8, [&] {
            fake.setManufacturerID(row.manufacturer);
            // PKCS#11 shows private objects only to a logged-in user. With CKA_PRIVATE false, a
            // search without login can find this key.
            privateKey = addFakeObject(fake, 1, fakePrivateKey({0x07}).setBool(CKA_PRIVATE, false));
            addFakeObject(fake, 1, certificateObject(fixtureCert("ee"), {0x07}));
        });
        auto card = bench->card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
        EXPECT_EQ(card->initCard(), row.pairs);
        EXPECT_EQ(card->getModuleKind(), row.kind);
        EXPECT_EQ(card->getKeyHandle(), row.pairs ? privateKey : 0u);
        // Kind 10 searches by key type alone, 0x100 = 0 for RSA. The usual search adds 0x10A,
        // CKA_VERIFY, as a second attribute, and this private key does not match that.
        EXPECT_EQ(containsLine(fake.logLines(), "pTemplate=[0x100=0000000000000000], ulCount=1"), row.pairs)
            << fake.log();
    }
}

TEST_F(Pkcs11FakeTest, VerifyTurnsTheModulesAnswerIntoPinFlags)
{
    struct Row {
        const char* name;
        const char* pin;
        CK_FLAGS tokenFlags;
        CK_RV scripted;  // CKR_OK: the module's own answer
        bool accepted;
        DWORD flag;
    };
    // A wrong PIN and an invalid one give the same flag. A login that already exists counts as
    // success, and an answer without a meaning for the PIN becomes LG_CARD_FAILED.
    const Row rows[] = {
        {"right PIN", fakeUserPin, 0, CKR_OK, true, LG_CARD_PIN_ACCEPTED},
        {"wrong PIN", "654321", 0, CKR_OK, false, LG_CARD_PIN_WRONG},
        {"invalid PIN", "12345A", 0, CKR_PIN_INVALID, false, LG_CARD_PIN_WRONG},
        {"locked PIN", fakeUserPin, CKF_USER_PIN_LOCKED, CKR_OK, false, LG_CARD_PIN_BLOCKED},
        {"logged in already", fakeUserPin, 0, CKR_USER_ALREADY_LOGGED_IN, true, LG_CARD_PIN_ACCEPTED},
        {"another answer", fakeUserPin, 0, CKR_DEVICE_ERROR, false, LG_CARD_FAILED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openToken(baseTokenFlags | row.tokenFlags);
        auto card = pairedCard();
        // The two numbers are the calls to let through first and the calls to answer: 0, 1 changes
        // the next C_Login alone. CKR_OK marks a row without a script, so the fake then judges the
        // PIN itself.
        if (row.scripted != CKR_OK)
            fake.scriptResult("C_Login", 0, 1, row.scripted);
        EXPECT_EQ(card->verify(SecretUniString(row.pin)), row.accepted);
        EXPECT_EQ(events(), (SeLogEvents{{row.flag, false}}));
        EXPECT_EQ(card->isLoggedIn(), row.accepted);
        // One login attempt per verify, whatever the answer: a silent retry would use up another
        // try of the PIN.
        EXPECT_EQ(fake.calls(), Strings{"C_Login"});
        EXPECT_TRUE(containsLine(fake.logLines(), "userType=1, pPin=(PIN), pPinLen=6)"));
    }
}

TEST_F(Pkcs11FakeTest, AnEmptyPinIsANullPointerAndTheLoginLastsUntilSelectMaster)
{
    // The flag says that the token takes the PIN on its own key pad. PKCS#11 asks for that with a
    // null PIN pointer, which is why the empty PIN must not arrive as a pointer to zero bytes.
    openToken(baseTokenFlags | CKF_PROTECTED_AUTHENTICATION_PATH);
    auto card = pairedCard();
    ASSERT_TRUE(card->verify(SecretUniString()));
    EXPECT_TRUE(containsLine(fake.logLines(), "userType=1, pPin=NULL, pPinLen=0) -> 0x0")) << fake.log();
    EXPECT_EQ(fake.loginState(1), static_cast<long>(CKU_USER));

    // A second verify ends the login first.
    fake.clearLog();
    ASSERT_TRUE(card->verify(SecretUniString(fakeUserPin)));
    EXPECT_EQ(fake.calls(), (Strings{"C_Logout", "C_Login"}));
    fake.clearLog();
    EXPECT_TRUE(card->selectMaster());
    EXPECT_EQ(fake.calls(), Strings{"C_Logout"});
    // The fake reports the user type while a login lasts and -1 when there is none.
    EXPECT_EQ(fake.loginState(1), -1);
    EXPECT_FALSE(card->isLoggedIn());
}

TEST_F(Pkcs11FakeTest, PinLengthsComeFromTheTokenAndBoundThePinChange)
{
    struct Range {
        CK_ULONG tokenMin;
        CK_ULONG tokenMax;
        bool readable;
        int min;
        int max;
    };
    // A range of 8 to 4 is upside down and gives way to 5 to 12, still with true. 0x10006 and
    // 0x2000C come out as 6 and 12, their low 16 bits. When the token information cannot be read,
    // the result is false, but the outputs still hold 6 and 8.
    for (const Range& row : {Range{4, 8, true, 4, 8}, Range{8, 4, true, 5, 12}, Range{0x10006, 0x2000C, true, 6, 12},
                             Range{4, 8, false, 6, 8}}) {
        openToken(baseTokenFlags, row.tokenMin, row.tokenMax);
        auto card = pairedCard();
        // Set after the pairing, so that the failing answer meets getPinLengthRange and not the
        // preparation of the card.
        if (!row.readable)
            fake.scriptResult("C_GetTokenInfo", 0, 1, CKR_DEVICE_ERROR);
        int min = 0;
        int max = 0;
        EXPECT_EQ(card->getPinLengthRange(min, max), row.readable);
        EXPECT_EQ(min, row.min) << row.tokenMin;
        EXPECT_EQ(max, row.max) << row.tokenMax;
    }

    struct Change {
        const char* oldPin;
        const char* newPin;
        bool refused;
    };
    openToken();
    // Nine digits are too many and three too few, for the old PIN as well as for the new one. The
    // rows share one token, so the successful change must stay last: after it, fakeUserPin is no
    // longer the PIN.
    for (const Change& row : {Change{fakeUserPin, "123456789", true}, Change{"123", "1234", true},
                              Change{fakeUserPin, "123", true}, Change{fakeUserPin, "12345678", false}}) {
        SCOPED_TRACE(row.newPin);
        auto card = pairedCard();
        const bool changed = card->changePin(SecretUniString(row.oldPin), SecretUniString(row.newPin));
        EXPECT_EQ(changed, !row.refused);
        EXPECT_EQ(trace.hasMessage("Incorrect Pin length.", "CardPKCS11Mod::changePin"), row.refused);
        // The length check comes before C_SetPIN, so a refused change does not reach the module.
        EXPECT_EQ(fake.callCount("C_SetPIN"), row.refused ? 0u : 1u);
        if (row.refused) {
            EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_FAILED, false}}));
        }
    }
}

TEST_F(Pkcs11FakeTest, ThePinChangeMapsTheFirstAnswerAndRetriesLoggedInAfterReadOnly)
{
    struct Row {
        const char* name;
        const char* oldPin;
        CK_RV scripted;  // CKR_OK: the module's own answer
        bool changed;
        Strings calls;
        SeLogEvents events;
    };
    // Just the read-only answer leads to a second attempt; a wrong PIN or another error ends the
    // change at once. The retry reports two accepted flags, one for its login and one for the
    // change.
    const Row rows[] = {
        {"changed", fakeUserPin, CKR_OK, true, {"C_GetTokenInfo", "C_SetPIN"}, {{LG_CARD_PIN_ACCEPTED, false}}},
        {"wrong old PIN", "999999", CKR_OK, false, {"C_GetTokenInfo", "C_SetPIN"}, {{LG_CARD_PIN_WRONG, false}}},
        {"another answer", fakeUserPin, CKR_PIN_LEN_RANGE, false, {"C_GetTokenInfo", "C_SetPIN"},
         {{LG_CARD_FAILED, false}}},
        {"read-only session", fakeUserPin, CKR_SESSION_READ_ONLY, true,
         {"C_GetTokenInfo", "C_SetPIN", "C_Login", "C_SetPIN", "C_Logout"},
         {{LG_CARD_PIN_ACCEPTED, false}, {LG_CARD_PIN_ACCEPTED, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openToken();
        auto card = pairedCard();
        // Scripts the first C_SetPIN alone. In the read-only row the second call gets the module's
        // own answer, and that one really changes the PIN.
        if (row.scripted != CKR_OK)
            fake.scriptResult("C_SetPIN", 0, 1, row.scripted);
        EXPECT_EQ(card->changePin(SecretUniString(row.oldPin), SecretUniString("97531")), row.changed);
        EXPECT_EQ(fake.calls(), row.calls);
        EXPECT_EQ(events(), row.events);
        // Asks the fake for its stored PIN, so a change that is merely reported as done would not
        // pass.
        EXPECT_EQ(fake.userPinEquals(1, "97531"), row.changed ? 1 : 0);
        EXPECT_FALSE(card->isLoggedIn());
        EXPECT_EQ(fake.loginState(1), -1);
    }
    // The second attempt logs in with the old PIN.
    EXPECT_TRUE(containsLine(fake.logLines(), "C_Login(hSession=1, userType=1, pPin=(PIN), pPinLen=6) -> 0x0"));
}

// On a write-protected token the session is read-only: C_SetPIN answers CKR_SESSION_READ_ONLY
// until the second attempt, whose answer the rows choose.
TEST_F(Pkcs11FakeTest, EveryWayOutOfTheSecondPinChangeAttemptEndsTheLogin)
{
    struct Row {
        const char* name;
        const char* oldPin;
        CK_RV second;  // CKR_SESSION_READ_ONLY: the module's own answer
        bool changed;
        Strings calls;
        DWORD lastFlag;
    };
    // The full course of a retry. The logout belongs to it whatever the second C_SetPIN answers.
    const Strings both = {"C_GetTokenInfo", "C_SetPIN", "C_Login", "C_SetPIN", "C_Logout"};
    // With the old PIN refused, the login itself fails: no second C_SetPIN follows, and there is
    // no login for C_Logout to end.
    const Row rows[] = {
        {"read-only again", fakeUserPin, CKR_SESSION_READ_ONLY, false, both, LG_CARD_FAILED},
        {"wrong PIN", fakeUserPin, CKR_PIN_INCORRECT, false, both, LG_CARD_PIN_WRONG},
        {"device error", fakeUserPin, CKR_DEVICE_ERROR, false, both, LG_CARD_FAILED},
        {"changed", fakeUserPin, CKR_OK, true, both, LG_CARD_PIN_ACCEPTED},
        {"old PIN refused", "999999", CKR_SESSION_READ_ONLY, false, {"C_GetTokenInfo", "C_SetPIN", "C_Login"},
         LG_CARD_PIN_WRONG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openToken(baseTokenFlags | CKF_WRITE_PROTECTED);
        auto card = pairedCard();
        // Lets one C_SetPIN through, which the write-protected token answers as read-only, and
        // scripts the second.
        if (row.second != CKR_SESSION_READ_ONLY)
            fake.scriptResult("C_SetPIN", 1, 1, row.second);
        EXPECT_EQ(card->changePin(SecretUniString(row.oldPin), SecretUniString("97531")), row.changed);
        EXPECT_EQ(fake.calls(), row.calls);
        // Calling back() on an empty list is undefined, so the test must stop here if there is no
        // event.
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().back(), (SeLogEvent{row.lastFlag, false}));
        EXPECT_EQ(fake.loginState(1), -1);
        EXPECT_FALSE(card->isLoggedIn());

        // A signature without PIN finds no login to run on.
        fake.clearLog();
        ByteBuffer signature;
        EXPECT_FALSE(card->sign(digestInfo, signature, false));
        EXPECT_EQ(fake.callCount("C_Sign"), 0u);
    }
}

TEST_F(Pkcs11FakeTest, TokenFlagsGiveThePinState)
{
    openToken();
    auto card = pairedCard();
    struct Row {
        CK_FLAGS flags;
        bool readable;
        int remaining;
        bool mustInit;
    };
    // Locked wins over final try: 0 tries, not 1. For a low count PKCS#11 gives a flag but no
    // number, so the result is -1 for unknown, as it is when the token cannot be read.
    const Row rows[] = {
        {CKF_USER_PIN_FINAL_TRY, true, 1, false},
        {CKF_USER_PIN_LOCKED, true, 0, false},
        {CKF_USER_PIN_LOCKED | CKF_USER_PIN_FINAL_TRY, true, 0, false},
        {CKF_USER_PIN_COUNT_LOW, true, -1, false},
        {CKF_USER_PIN_TO_BE_CHANGED, true, -1, true},
        {0, false, -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        fake.setTokenFlags(1, baseTokenFlags | row.flags);
        forget();
        // Two answers, because getFbz and mustPinInitialize each read the token information.
        if (!row.readable)
            fake.scriptResult("C_GetTokenInfo", 0, 2, CKR_DEVICE_ERROR);
        // Start values that the failing row does not expect: it wants -1 and false, so both
        // functions must write their output even when they return false.
        int remaining = 7;
        bool mustInit = true;
        EXPECT_EQ(card->getFbz(remaining), row.readable);
        EXPECT_EQ(card->mustPinInitialize(mustInit), row.readable);
        EXPECT_EQ(remaining, row.remaining);
        EXPECT_EQ(mustInit, row.mustInit);
        const DWORD flag = row.readable ? LG_CARD_SUCCESS : LG_CARD_FAILED;
        EXPECT_EQ(events(), (SeLogEvents{{flag, false}, {flag, false}}));
        EXPECT_EQ(trace.hasMessage("FBZ == " + std::to_string(row.remaining), "CardPKCS11Mod::getFbz"), row.readable);
        const char* pinState = !row.readable ? "!!! Function Failed Pin status unknown !!!"
                               : row.mustInit ? "!!! Pin IS NOT initialized !!!"
                                              : "!!! Pin is initialized !!!";
        EXPECT_TRUE(trace.hasMessage(pinState, "CardPKCS11Mod::mustPinInitialize")) << trace.allText();
    }
}

TEST_F(Pkcs11FakeTest, TheCardNameIsTheTokenLabelAndTheModuleRecordFollowsTheCardId)
{
    openToken();
    auto card = pairedCard();
    struct Label {
        const char* label;
        bool readable;
        std::string name;
    };
    // Trailing blanks and control characters are cut off. An empty label is a valid name and stays
    // empty; the fallback name appears just when the token information cannot be read.
    for (const Label& row : {Label{"Signaturkarte  ", true, "Signaturkarte"}, Label{"", true, ""},
                             Label{"Bank\x01\x1F", true, "Bank"}, Label{"Fake Token", false, "Pkcs11Card"}}) {
        fake.setToken(1, row.label, baseTokenFlags, 4, 8);
        if (!row.readable)
            fake.scriptResult("C_GetTokenInfo", 0, 1, CKR_DEVICE_ERROR);
        EXPECT_EQ(card->getCardName(), row.name) << row.label;
    }

    struct Module {
        DWORD entryId;
        DWORD moduleId;
    };
    fake.setToken(1, "Fake Token", baseTokenFlags, 4, 8);
    // The three IDs of the family are kept, while the foreign 0x07000043 is recorded as
    // 0x10003000. The 3 in each entry is the key position and arrives as certKeyNum.
    for (const Module& row : {Module{0x10001000, 0x10001000}, Module{0x10002000, 0x10002000},
                              Module{0x10003000, 0x10003000}, Module{0x07000043, 0x10003000}}) {
        SignMod module;
        // A leftover value that must be gone after setToMod, so that a record used before carries
        // nothing over.
        module.keyId = 0x84;
        ASSERT_TRUE(card->setToMod(&module, CardTypeEntry{row.entryId, 3, 0}));
        EXPECT_EQ(module.cardId, static_cast<int>(row.moduleId));
        EXPECT_EQ(module.certKeyNum, 3);
        EXPECT_TRUE(module.useAble);
        EXPECT_EQ(module.cardName, std::string("Fake Token"));
        EXPECT_EQ(module.keyId, SignMod().keyId);  // the record is reset first
    }
    EXPECT_FALSE(card->setToMod(nullptr, CardTypeEntry{0x10003000, 0, 0}));
}

TEST_F(Pkcs11FakeTest, TheCertificateIsTheFirstCertificateOfTheKeyIdWithAValue)
{
    openToken();
    auto card = pairedCard();
    ByteBuffer cert;
    ASSERT_TRUE(card->readSignCert(cert));
    EXPECT_EQ(cert, fixtureCert("ee"));
    EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_SUCCESS, false}}));

    // Empties the value but leaves the certificate object and its ID in place. The buffer still
    // holds the certificate from the first read, so the check for an empty one shows that a
    // failure clears it.
    fake.setAttribute(keys.certificate, CKA_VALUE, nullptr, 0);
    forget();
    EXPECT_FALSE(card->readSignCert(cert));
    EXPECT_TRUE(cert.isEmpty());
    EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_FAILED, false}}));
}

TEST_F(Pkcs11FakeTest, SignaturesAndDecipherResultsOfImpossibleLengthsFail)
{
    openToken(baseTokenFlags | CKF_PROTECTED_AUTHENTICATION_PATH);
    auto card = pairedCard();

    // Without PIN the signature runs on the current login and ends it when asked to.
    for (bool logoutAfterwards : {false, true}) {
        ASSERT_TRUE(card->verify(SecretUniString(fakeUserPin)));
        // The first round leaves its login open, so the verify of the second round begins with a
        // C_Logout. Clearing the log after verify keeps that call out of the count below.
        fake.clearLog();
        ByteBuffer signature;
        ASSERT_TRUE(card->sign(digestInfo, signature, logoutAfterwards));
        EXPECT_EQ(signature.size(), 128);
        EXPECT_EQ(signature[127], digestInfo[digestInfo.size() - 1]);
        EXPECT_EQ(fake.callCount("C_Logout"), logoutAfterwards ? 1u : 0u);
        EXPECT_EQ(card->isLoggedIn(), !logoutAfterwards);
    }

    forget();
    // The fake now claims 1025 bytes for a 128-byte signature. Such a length must fail, empty the
    // buffer that was filled beforehand, and still end the login.
    fake.setReportedLength("C_Sign", 1025);
    ByteBuffer signature = bytes({1});
    EXPECT_FALSE(card->sign(SecretUniString(fakeUserPin), digestInfo, signature));
    EXPECT_TRUE(signature.isEmpty());
    EXPECT_EQ(events().back(), (SeLogEvent{LG_CARD_FAILED, false}));
    EXPECT_EQ(fake.calls().back(), "C_Logout");
    EXPECT_FALSE(card->isLoggedIn());

    struct Row {
        const char* name;
        ByteBuffer block;
        CK_ULONG reported;
        bool deciphered;
    };
    // A reported length of 0 leaves the real one in force. The block without data is well formed,
    // but an empty plaintext counts as a failure, and so does a claimed length of 257.
    const Row rows[] = {
        {"five bytes", encryptionBlock(fromHex("01 02 03 04 05")), 0, true},
        {"no byte", encryptionBlock(ByteBuffer()), 0, false},
        {"257 bytes reported", encryptionBlock(fromHex("01 02 03 04 05")), 257, false},
    };
    EXPECT_TRUE(card->couldDecipher());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forget();
        fake.setReportedLength("C_Decrypt", row.reported);
        ByteBuffer plain = bytes({9});
        EXPECT_EQ(card->decipher(SecretUniString(fakeUserPin), row.block, plain), row.deciphered);
        EXPECT_EQ(plain, row.deciphered ? fromHex("01 02 03 04 05") : ByteBuffer());
        // The logout is the last call in the failing rows too, so no result leaves the token
        // logged in.
        EXPECT_EQ(fake.calls().back(), "C_Logout");
        EXPECT_EQ(fake.calls().front(), "C_Login");
    }

    // Without PIN, the login (when asked for) goes to the token's key pad.
    forget();
    // Takes back the 257 of the last row, with which this decipher would fail as well.
    fake.setReportedLength("C_Decrypt", 0);
    ByteBuffer plain;
    EXPECT_TRUE(card->decipher(encryptionBlock(fromHex("0A 0B")), plain, true));
    EXPECT_EQ(plain, fromHex("0A 0B"));
    EXPECT_TRUE(containsLine(fake.logLines(), "pPin=NULL, pPinLen=0) -> 0x0")) << fake.log();
    EXPECT_FALSE(card->isLoggedIn());
}

namespace {

// Kept at namespace scope because recordWipe receives just the storage and its size and has no
// other way to reach a test's own list.
std::vector<const void*> wipedBlocks;

void recordWipe(const void* storage, std::size_t)
{
    wipedBlocks.push_back(storage);
}

bool wasWiped(const void* pointer)
{
    // Compares addresses alone. Memory can be handed out again at the same address, so the list
    // must be cleared before each operation, or an older wipe could pass for the new one. A null
    // pointer does not count as wiped.
    return pointer != nullptr && std::find(wipedBlocks.begin(), wipedBlocks.end(), pointer) != wipedBlocks.end();
}

} // namespace

TEST_F(Pkcs11FakeTest, PinBuffersAreWipedAfterTheCallAndNoPinIsTraced)
{
    openToken(baseTokenFlags | CKF_WRITE_PROTECTED);
    auto card = pairedCard();
    wipedBlocks.clear();
    ByteBuffer::setWipeObserver(recordWipe);

    EXPECT_TRUE(card->verify(SecretUniString(fakeUserPin)));
    EXPECT_TRUE(wasWiped(fake.pinPointer("C_Login", 0)));
    // The read-only session makes both C_SetPIN calls and the login in between.
    wipedBlocks.clear();
    // The first C_SetPIN still meets the read-only session and forces the retry. The scripted
    // success changes nothing in the token, which is why fakeUserPin still works for the signature
    // below.
    fake.scriptResult("C_SetPIN", 1, 1, CKR_OK);
    EXPECT_TRUE(card->changePin(SecretUniString(fakeUserPin), SecretUniString("97531")));
    EXPECT_TRUE(wasWiped(fake.pinPointer("C_SetPIN", 0)));
    EXPECT_TRUE(wasWiped(fake.pinPointer("C_SetPIN", 1)));
    EXPECT_TRUE(wasWiped(fake.pinPointer("C_Login", 0)));
    wipedBlocks.clear();
    ByteBuffer signature;
    EXPECT_TRUE(card->sign(SecretUniString(fakeUserPin), digestInfo, signature));
    EXPECT_TRUE(wasWiped(fake.pinPointer("C_Login", 0)));
    // The observer would otherwise go on filling the list in later tests. The checks since it was
    // set are EXPECTs, because a failing ASSERT would leave the test before this line.
    ByteBuffer::setWipeObserver(nullptr);

    // Looks for both PINs as text and as hex: 31 to 36 are the characters 1 to 6, and 3937353331
    // is 97531.
    for (const char* secret : {fakeUserPin, "97531", "31 32 33 34 35 36", "313233343536", "3937353331"})
        EXPECT_FALSE(trace.containsText(secret)) << secret;
    EXPECT_FALSE(fake.log().empty());
}

TEST_F(Pkcs11FakeTest, WithoutAPkcs11ReaderEveryOperationFails)
{
    openToken();
    auto card = bench->card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    // Points the card at a slot number without a PKCS#11 reader. The log is cleared next, so the
    // empty call list at the end covers the operations on this card alone.
    card->setHwSlotId(bench->slotId() + 100);
    fake.clearLog();
    EXPECT_FALSE(card->initCard());
    EXPECT_EQ(card->getModuleKind(), 2);
    EXPECT_FALSE(card->verify(SecretUniString(fakeUserPin)));
    int remaining = 0;
    EXPECT_FALSE(card->getFbz(remaining));
    ByteBuffer out;
    EXPECT_FALSE(card->readSignCert(out));
    EXPECT_FALSE(card->sign(SecretUniString(fakeUserPin), digestInfo, out));
    // Six digits fit the fallback range of 6 to 8, so the length is no reason for this failure.
    // The six events at the end are one each from verify, getFbz, readSignCert and changePin, and
    // two from sign.
    EXPECT_FALSE(card->changePin(SecretUniString(fakeUserPin), SecretUniString("975310")));
    EXPECT_EQ(card->getCardName(), std::string("Pkcs11Card"));
    // The signature reports the failed login and its own failure.
    EXPECT_EQ(events(), SeLogEvents(6, SeLogEvent{LG_CARD_FAILED, false}));
    EXPECT_EQ(fake.calls(), Strings{});
}

TEST_F(Pkcs11FakeTest, TheRegistryBuildsTheFamilysClasses)
{
    openToken();
    FamilyRegistry registry;
    registerAllFamilies(registry);
    ASSERT_TRUE(registry.hasFamily(CardPKCS11Mod::familyCode));
    std::unique_ptr<FamilyProbe> probe = registry.createProbe(CardPKCS11Mod::familyCode, &bench->handler());
    ASSERT_NE(probe, nullptr);
    EXPECT_NE(dynamic_cast<CardPkcs11TestMod*>(&probe->card()), nullptr);

    struct Row {
        CardTypeEntry entry;
        bool zka;
        CardTypeEntry kept;
    };
    // 0x10002000 gets CardZkaP11 and the other two get CardPKCS11. Neither cast succeeds on the
    // other class, so code that expects a CardPKCS11 cannot take the ZKA card.
    for (const Row& row : {Row{{0x10001000, 2, 0}, false, {0x10001000, 2, 0}},
                           Row{{0x10003000, 0, 0}, false, {0x10003000, 0, 0}},
                           Row{{0x10002000, 1, 0}, true, {0x10002000, 1, 0}}}) {
        std::unique_ptr<AllCards> card = registry.createCard(&bench->handler(), bench->slotId(), row.entry);
        ASSERT_NE(card, nullptr) << row.entry.cardId;
        EXPECT_EQ(dynamic_cast<CardZkaP11*>(card.get()) != nullptr, row.zka);
        EXPECT_EQ(dynamic_cast<CardPKCS11*>(card.get()) != nullptr, !row.zka);
        EXPECT_EQ(card->getCardIdEx(), row.kept);
        SignMod module;
        // No initCard has run here: the card ID and the key position, 2, 0 or 1, come straight
        // from the entry given to createCard.
        card->getSignMod(module);
        EXPECT_EQ(module.cardId, static_cast<int>(row.kept.cardId));
        EXPECT_EQ(module.certKeyNum, row.kept.modifier);
    }
    // An ID next to the registered ones must not count as known.
    EXPECT_FALSE(registry.hasCardClass(0x10004000));
}
