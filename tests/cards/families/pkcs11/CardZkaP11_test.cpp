// The ZKA card through PKCS#11 on the fake module: its own signature over several keys, the PIN
// handed always as a pointer, fixed PIN lengths, noPinRequired, the certificate in one search,
// and no deciphering.
#include "cards/families/pkcs11/CardZkaP11.h"

#include "support/Bytes.h"
#include "support/FakeTokenTest.h"
#include "support/cards/CertFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These 35 bytes plus at least 11 bytes of PKCS#1 padding fit both modulus sizes used below, 128
// and 96 bytes.
const ByteBuffer digestInfo = fromHex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 "
                                      "78 50 C2 6C 9C D0 D8 9D");

class ZkaP11Test : public FakeTokenTest {
protected:
    // Fixes the card class for this fixture. The call is qualified because this function hides the
    // base template of the same name.
    std::unique_ptr<CardZkaP11> pairedCard() { return FakeTokenTest::pairedCard<CardZkaP11>(); }
};

std::string signInitOf(CK_OBJECT_HANDLE key)
{
    // Matches the fake module's log text; mechanism 0x1 is CKM_RSA_PKCS. The closing bracket
    // belongs to the match, so key 1 is not found in a line for key 12.
    return "C_SignInit(hSession=1, mechanism=0x1, hKey=" + std::to_string(key) + ")";
}

} // namespace

TEST_F(ZkaP11Test, PairsWithoutTheDecipherTestUnderItsOwnCardId)
{
    openToken();
    // The generic card id goes in, but the card replaces it with its own 0x10002000 and keeps the
    // position.
    auto card = bench->card<CardZkaP11>(CardTypeEntry{0x10003000, 0, 0});
    EXPECT_EQ(card->getCardIdEx(), (CardTypeEntry{0x10002000, 0, 0}));
    SignMod module;
    card->getSignMod(module);
    EXPECT_EQ(module.cardId, 0x10002000);
    EXPECT_EQ(module.certKeyNum, 0);

    ASSERT_TRUE(card->initCard());
    EXPECT_TRUE(trace.hasMessage("0 -------------------------found CERT- and KEYOBJECT", "CardZkaP11Mod::initCard"))
        << trace.allText();
    // The fake public key does allow encryption, so couldDecipher is false because of the card
    // class and not because of the key.
    EXPECT_FALSE(trace.containsText("couldKeyObjectDecipher"));
    EXPECT_FALSE(card->couldDecipher());
    EXPECT_FALSE(card->isVerifyAbleKl23());
    EXPECT_TRUE(card->cardCapability2());

    // The token has a single public key, so there is nothing to pair at position 1.
    auto unpaired = bench->card<CardZkaP11>(CardTypeEntry{0x10002000, 1, 0});
    EXPECT_FALSE(unpaired->initCard());
    EXPECT_TRUE(trace.hasMessage("1 -------------------------found NO   CERT- and KEYOBJECT"));
}

TEST_F(ZkaP11Test, TheSignatureTriesTheKeysInTurnPastAnInvalidMechanism)
{
    // The results scripted for the two private keys, then whether the second key is started at all
    // and whether a signature comes out.
    struct Row {
        const char* name;
        CK_RV firstSignInit;
        CK_RV firstSign;
        CK_RV secondSign;
        bool secondTried;
        bool signs;
    };
    // Only CKR_MECHANISM_INVALID from C_Sign moves the card on to the next key. The same code from
    // C_SignInit, or another error from C_Sign, ends the attempt.
    const Row rows[] = {
        {"first key without the mechanism", CKR_OK, CKR_MECHANISM_INVALID, CKR_OK, true, true},
        {"neither key", CKR_OK, CKR_MECHANISM_INVALID, CKR_MECHANISM_INVALID, true, false},
        {"first key fails otherwise", CKR_OK, CKR_DEVICE_ERROR, CKR_OK, false, false},
        {"first key refuses the start", CKR_MECHANISM_INVALID, CKR_OK, CKR_OK, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CK_OBJECT_HANDLE first = 0;
        CK_OBJECT_HANDLE second = 0;
        // Each row gets a new module, so results scripted for earlier keys are gone. Both private
        // keys share the id but differ in size, 128 and 96 bytes, so the signature's length shows
        // which one signed.
        openToken(baseTokenFlags, 4, 8, [&] {
            addFakeObject(fake, 1, fakePublicKey(keyId));
            addFakeObject(fake, 1, certificateObject(fixtureCert("ee"), keyId));
            first = addFakeObject(fake, 1, fakePrivateKey(keyId, 128));
            second = addFakeObject(fake, 1, fakePrivateKey(keyId, 96));
        });
        if (row.firstSignInit != CKR_OK)
            fake.setKeyResult(first, "C_SignInit", row.firstSignInit);
        if (row.firstSign != CKR_OK)
            fake.setKeyResult(first, "C_Sign", row.firstSign);
        if (row.secondSign != CKR_OK)
            fake.setKeyResult(second, "C_Sign", row.secondSign);
        auto card = pairedCard();

        // The old byte must be gone after a failure, when the size is expected to be 0.
        ByteBuffer signature = bytes({7});
        EXPECT_EQ(card->sign(SecretUniString(fakeUserPin), digestInfo, signature), row.signs);
        // The second key's modulus is 96 bytes long.
        EXPECT_EQ(signature.size(), row.signs ? 96 : 0);
        const Strings lines = fake.logLines();
        EXPECT_TRUE(containsLine(lines, signInitOf(first)));
        // In the first row key one starts, its C_Sign reports the invalid mechanism, and key two
        // starts and signs with 96 bytes. In the last row key one is refused at C_SignInit, so key
        // two never appears in the log.
        EXPECT_EQ(containsLine(lines, signInitOf(second)), row.secondTried) << fake.log();
        EXPECT_EQ(fake.calls().back(), "C_Logout");
        EXPECT_FALSE(card->isLoggedIn());
        EXPECT_EQ(events().back(), (SeLogEvent{row.signs ? LG_CARD_PIN_ACCEPTED : LG_CARD_FAILED, false}));
        EXPECT_EQ(trace.hasMessage("Signatur :", "CardZkaP11Mod::signI"), row.signs);
    }
}

TEST_F(ZkaP11Test, ASignatureAlwaysEndsLoggedOutAndTheVerifyPinIsAPointer)
{
    // On a protected path a null PIN pointer would ask the token to collect the PIN itself, so the
    // log has to show which form the card passes.
    openToken(baseTokenFlags | CKF_PROTECTED_AUTHENTICATION_PATH);
    auto card = pairedCard();

    // Even an empty PIN is a pointer (of length 0), which the token takes for a PIN.
    EXPECT_FALSE(card->verify(SecretUniString()));
    // 0xA0 is CKR_PIN_INCORRECT: the token compared the empty PIN instead of turning to its own
    // PIN entry.
    EXPECT_TRUE(containsLine(fake.logLines(), "userType=1, pPin=(PIN), pPinLen=0) -> 0xA0")) << fake.log();

    // Both values of the flag must end the same way. Since every signature logs out, each pass has
    // to verify the PIN again.
    for (bool flag : {false, true}) {
        ASSERT_TRUE(card->verify(SecretUniString(fakeUserPin)));
        fake.clearLog();
        ByteBuffer signature;
        EXPECT_TRUE(card->sign(digestInfo, signature, flag));
        EXPECT_EQ(signature.size(), 128);
        EXPECT_EQ(fake.calls().back(), "C_Logout");
        // The card's own record and the module's state are checked separately, because they could
        // drift apart.
        EXPECT_FALSE(card->isLoggedIn());
        EXPECT_EQ(fake.loginState(1), -1);
    }
    // Without a login there is no key to sign with; nothing is logged out then.
    fake.clearLog();
    ByteBuffer signature;
    EXPECT_FALSE(card->sign(digestInfo, signature, true));
    EXPECT_EQ(fake.callCount("C_Logout"), 0u);
    EXPECT_EQ(fake.callCount("C_SignInit"), 0u);
}

TEST_F(ZkaP11Test, NoPinIsRequiredOnAProtectedPathWithoutLogin)
{
    struct Row {
        CK_FLAGS flags;
        bool readable;
        bool noPin;
    };
    // The answer is true only if the protected path is set, no login is required and the token
    // information can be read; each later row breaks one of these conditions.
    const Row rows[] = {
        {CKF_PROTECTED_AUTHENTICATION_PATH, true, true},
        {CKF_PROTECTED_AUTHENTICATION_PATH | CKF_LOGIN_REQUIRED, true, false},
        {0, true, false},
        {CKF_PROTECTED_AUTHENTICATION_PATH, false, false},
    };
    openToken();
    auto card = pairedCard();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        // The flags are written in full without CKF_LOGIN_REQUIRED, which baseTokenFlags contains,
        // so the row alone decides about it. The same card sees the change because it asks the
        // token on each call.
        fake.setTokenFlags(1, CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | row.flags);
        forget();
        if (!row.readable)
            fake.scriptResult("C_GetTokenInfo", 0, 1, CKR_DEVICE_ERROR);
        EXPECT_EQ(card->noPinRequired(), row.noPin);
        // The event tells whether the token information was read, not what the answer was: a
        // readable token that needs a PIN still reports success.
        EXPECT_EQ(events(), (SeLogEvents{{row.readable ? LG_CARD_SUCCESS : LG_CARD_FAILED, false}}));
        EXPECT_EQ(trace.hasMessage(row.noPin ? "noPinRequired true" : "noPinRequired false"), row.readable);
    }
}

TEST_F(ZkaP11Test, ThePinLengthsAreSixToTwelveWhateverTheTokenSays)
{
    // The token allows 4 to 16, wider than the card's range on both sides, so the limits seen
    // below can only be the card's.
    openToken(baseTokenFlags, 4, 16);
    auto card = pairedCard();
    int min = 0;
    int max = 0;
    EXPECT_TRUE(card->getPinLengthRange(min, max));
    EXPECT_EQ(min, 6);
    EXPECT_EQ(max, 12);
    // When the token information cannot be read the call fails, but it still sets both values, now
    // 6 and 8.
    fake.scriptResult("C_GetTokenInfo", 0, 1, CKR_DEVICE_ERROR);
    EXPECT_FALSE(card->getPinLengthRange(min, max));
    EXPECT_EQ(min, 6);
    EXPECT_EQ(max, 8);

    struct Row {
        const char* newPin;
        bool reachesTheToken;
    };
    // The token itself would take 5 and 13 digits, so these two are refused by the card before
    // C_SetPIN. The middle row really changes the PIN; a later row that reached the token would
    // need the new one as its old PIN.
    for (const Row& row : {Row{"12345", false}, Row{"123456789012", true}, Row{"1234567890123", false}}) {
        SCOPED_TRACE(row.newPin);
        forget();
        EXPECT_EQ(card->changePin(SecretUniString(fakeUserPin), SecretUniString(row.newPin)), row.reachesTheToken);
        EXPECT_EQ(fake.callCount("C_SetPIN"), row.reachesTheToken ? 1u : 0u);
        EXPECT_EQ(trace.hasMessage("Incorrect Pin length.", "CardZkaP11Mod::changePin"), !row.reachesTheToken);
    }
    EXPECT_EQ(fake.userPinEquals(1, "123456789012"), 1);
}

TEST_F(ZkaP11Test, ThePinChangeRetriesLoggedInWithTheZkaLogin)
{
    openToken(baseTokenFlags | CKF_WRITE_PROTECTED);
    auto card = pairedCard();
    // The first C_SetPIN, made without a login, does not succeed on this token, so the card logs
    // in and tries again. The scripted error makes that second attempt fail as well, and the card
    // must still log out.
    fake.scriptResult("C_SetPIN", 1, 1, CKR_DEVICE_ERROR);
    EXPECT_FALSE(card->changePin(SecretUniString(fakeUserPin), SecretUniString("975310")));
    EXPECT_EQ(fake.calls(), (Strings{"C_GetTokenInfo", "C_SetPIN", "C_Login", "C_SetPIN", "C_Logout"}));
    EXPECT_TRUE(trace.hasMessage("C_Login : CKR_RV == CKR_OK"));
    EXPECT_FALSE(card->isLoggedIn());
    EXPECT_EQ(fake.loginState(1), -1);
    EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_PIN_ACCEPTED, false}, {LG_CARD_FAILED, false}}));
}

TEST_F(ZkaP11Test, TheCertificateIsReadInTheSearchThatFindsIt)
{
    openToken();
    auto card = pairedCard();
    ByteBuffer cert;
    ASSERT_TRUE(card->readSignCert(cert));
    EXPECT_EQ(cert, fixtureCert("ee"));
    // The values are read before C_FindObjectsFinal, while the search is still open, so no second
    // search is needed.
    EXPECT_EQ(fake.calls(), (Strings{"C_FindObjectsInit", "C_FindObjects", "C_GetAttributeValue", "C_GetAttributeValue",
                                     "C_FindObjectsFinal"}));
    // The search attributes and the certificate's four values, of the object found.
    EXPECT_TRUE(containsLine(fake.logLines(), "pTemplate=[0x0:8,0x80:8,0x102:1,0x101:0,0x81:0,0x82:0,0x11:0]"))
        << fake.log();
    EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_SUCCESS, false}}));

    // A certificate object without a value gives no certificate.
    fake.setAttribute(keys.certificate, CKA_VALUE, nullptr, 0);
    forget();
    EXPECT_FALSE(card->readSignCert(cert));
    EXPECT_TRUE(cert.isEmpty());
    EXPECT_EQ(events(), (SeLogEvents{{LG_CARD_FAILED, false}}));
}

TEST_F(ZkaP11Test, DecipheringFailsWithoutAnyModuleCall)
{
    openToken();
    auto card = pairedCard();
    ByteBuffer cipher;
    // The cipher text is as long as the key's modulus, so its length gives no reason for the
    // refusal.
    cipher.resize(128, 0x5A);
    ByteBuffer plain;
    EXPECT_FALSE(card->decipher(cipher, plain, true));
    EXPECT_TRUE(trace.hasMessage("could not decipher")) << trace.allText();
    EXPECT_EQ(fake.calls(), Strings{});
    // With PIN the generic card first tries the signature directory, which a token has not.
    EXPECT_FALSE(card->decipher(SecretUniString(fakeUserPin), ByteBuffer(), plain));
    EXPECT_EQ(fake.callCount("C_Decrypt"), 0u);
    EXPECT_EQ(fake.callCount("C_Login"), 0u);
}
