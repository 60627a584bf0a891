// The PKCS#11 card on SoftHSM2 tokens holding the certificate builder's RSA keys and
// certificates: pairing keys with certificates, the probe's card types, the certificate,
// signing with PIN (verified under the certificate's key), deciphering and the PIN change.
#include "cards/families/pkcs11/CardPKCS11.h"
#include "cards/families/pkcs11/CardPkcs11TestMod.h"

#include "support/Bytes.h"
#include "support/CardTraceRecorder.h"
#include "support/P11Bench.h"
#include "support/P11Objects.h"
#include "support/cards/CertFixtures.h"
#include "support/pkcs11/SoftHsmToken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const char* const tokenLabel = "Palvorin P11 Card";
const char* const soPin = "87654321";
const char* const userPin = "246810";
// The two ids differ only in their last byte, so a comparison of whole ids tells the certified key
// from the other one.
const P11Bytes signId = {0x51, 0x01};
const P11Bytes otherId = {0x51, 0x02};

// SHA-256 DigestInfo of "abc".
const ByteBuffer digestInfo = fromHex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF EA "
                                      "41 41 40 DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD");

// Objects are created with P11Bytes ids, while the card and the handler return ids as ByteBuffer;
// this makes the two comparable.
ByteBuffer idBytes(const P11Bytes& id)
{
    return ByteBuffer(id.data(), static_cast<int>(id.size()));
}

// The Cryptoki functions the card called, in order (the controller's trace scopes).
Strings cryptokiCalls(const CardTraceRecorder& trace)
{
    // A scope counts only if it starts with the prefix, which is then cut off:
    // "Pkcs11Controll::C_Login" becomes "C_Login", and scopes of other classes are dropped.
    const std::string prefix = "Pkcs11Controll::";
    Strings calls;
    for (const std::string& scope : trace.scopes())
        if (scope.rfind(prefix, 0) == 0)
            calls.push_back(scope.substr(prefix.size()));
    return calls;
}

// The CKA_IDs of the token's RSA key objects that can verify, in the order the module returns
// them: the positions of the card's key search.
std::vector<ByteBuffer> keyIdsInSearchOrder(P11Bench& bench)
{
    HWSlotHandler& handler = bench.handler();
    Pkcs11AttributeList search;
    // The list's head is the key type and CKA_VERIFY is chained behind it. A certificate has no
    // key type, so it takes up no position in the result.
    search.type = CKA_KEY_TYPE;
    search.setULong(CKK_RSA);
    search.append(CKA_VERIFY).value = bytes({CK_TRUE});
    std::vector<CK_OBJECT_HANDLE> handles;
    // The handles are gathered first and the search is closed before their values are read, as a
    // session can hold only one active search. If the search does not start, the result stays
    // empty and the caller's size check reports it.
    if (handler.getObjectInit(bench.slotId(), search)) {
        CK_OBJECT_HANDLE object = 0;
        while (handler.getObjectNext(bench.slotId(), object, search))
            handles.push_back(object);
        handler.getObjectEnd(bench.slotId());
    }
    // One id is added for each handle in the same order, so an index in the result is also a
    // search position.
    std::vector<ByteBuffer> ids;
    for (CK_OBJECT_HANDLE handle : handles) {
        Pkcs11AttributeList prefix;
        prefix.type = CKA_KEY_TYPE;
        Pkcs11AttributeList id;
        id.type = CKA_ID;
        handler.getObjectValue(bench.slotId(), handle, prefix, id);
        ids.push_back(id.value);
    }
    return ids;
}

// Shared setup of the SoftHSM2 tests: each test chooses the objects, calls makeToken and then
// takes cards from the bench. The bench is declared after hsm and so is destroyed before it, which
// lets the handler give up the module first.
class Pkcs11SoftHsmTest : public ::testing::Test {
protected:
    // The token with the objects, then the bench on it (the module is the handler's from then on).
    bool makeToken(const std::vector<P11Object>& objects)
    {
        // Stops at the first step that fails. All objects must be created here, before bench.open
        // hands the module to the handler.
        if (!hsm.initToken(tokenLabel, soPin, userPin))
            return false;
        for (const P11Object& object : objects)
            if (!hsm.createObject(tokenLabel, userPin, object.attributes()))
                return false;
        // The slot is looked up by label because SoftHSM2 assigns the slot number itself when a
        // token is initialised.
        CK_SLOT_ID slot = 0;
        return hsm.findSlot(tokenLabel, slot) && bench.open(SoftHsmToken::modulePath(), slot, true);
    }
    // Either helper may have stopped makeToken, so both error texts are joined.
    std::string failure() const { return hsm.error() + " " + bench.error(); }

    SoftHsmToken hsm;
    P11Bench bench;
    CardTraceRecorder trace;
    // Key and certificate come from the same fixture "ee"; only so can a signature made with the
    // key be verified under the certificate.
    const simcerts::TestKey signKey = fixtureSubjectKey("ee");
    const ByteBuffer signCert = fixtureCert("ee");
};

} // namespace

TEST_F(Pkcs11SoftHsmTest, OnlyTheKeyWithACertificatePairsAndTheProbeListsIt)
{
    PALVORIN_REQUIRE_SOFTHSM();
    const simcerts::TestKey otherKey = fixtureSubjectKey("rsa1024-root");
    // Neither key has a private half on the token: pairing needs just a public key and a
    // certificate with the same CKA_ID.
    ASSERT_TRUE(makeToken({rsaPublicKey(otherKey, otherId), rsaPublicKey(signKey, signId),
                           certificateObject(signCert, signId)}))
        << failure();

    // SoftHSM2 keeps no creation order: the positions are the module's own.
    const std::vector<ByteBuffer> order = keyIdsInSearchOrder(bench);
    ASSERT_EQ(order.size(), 2u);
    // If position 0 does not hold signId, position 1 is assumed, and the next assertion confirms
    // it.
    const int certified = order[0] == idBytes(signId) ? 0 : 1;
    ASSERT_EQ(order[static_cast<std::size_t>(certified)], idBytes(signId));

    // The position that must not pair comes first: with certified = 0 the loop visits 1, then 0.
    // Each pass has a new card and an empty trace, so nothing found at one position can satisfy
    // the checks of the other.
    for (int position : {1 - certified, certified}) {
        SCOPED_TRACE(position);
        trace.clear();
        auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, position, 0});
        const bool paired = card->initCard();
        EXPECT_EQ(paired, position == certified);
        EXPECT_EQ(card->isInitialised(), paired);
        const std::string found = paired ? " found CERT- and KEYOBJECT" : " found NO   CERT- and KEYOBJECT";
        EXPECT_TRUE(trace.hasMessage("-------------------------" + std::to_string(position) + found,
                                     "CardPKCS11Mod::initCard"))
            << trace.allText();
        if (paired) {
            // Zero is the invalid object handle in PKCS#11, so a paired card must hold two nonzero
            // handles and an unpaired one must leave both at zero.
            EXPECT_NE(card->getKeyHandle(), 0u);
            EXPECT_NE(card->getCertHandle(), 0u);
            EXPECT_EQ(card->getKeyId(), idBytes(signId));
            // The public key may encrypt: the pair can decipher.
            EXPECT_TRUE(card->couldDecipher());
            EXPECT_TRUE(trace.hasMessage("couldDecipher : true"));
            ByteBuffer cert;
            ASSERT_TRUE(card->readSignCert(cert));
            EXPECT_EQ(cert, signCert);
        } else {
            EXPECT_EQ(card->getKeyHandle(), 0u);
            EXPECT_EQ(card->getCertHandle(), 0u);
        }
    }

    // The probe is built without a card type, since finding the positions that pair is its own
    // task. Of the two keys it may list only the certified one.
    auto probe = bench.bare<CardPkcs11TestMod>();
    CardTypeList types;
    probe->getCardTypes(types);
    EXPECT_EQ(types, (CardTypeList{{0x10003000, certified, 0}}));
    EXPECT_EQ(probe->getCardName(), std::string("CardPkcs11TestMod"));

    // The module record the probe fills carries the token's label (not the probe's name), the
    // position and the card id.
    SignMod module;
    // The qualified name calls the version of CardPKCS11Mod directly, whatever the probe's class
    // may override.
    ASSERT_TRUE(probe->CardPKCS11Mod::setToMod(&module, types[0]));
    EXPECT_EQ(module.cardName, std::string(tokenLabel));
    EXPECT_EQ(module.certKeyNum, certified);
    EXPECT_EQ(module.cardId, 0x10003000);
    EXPECT_TRUE(module.useAble);
}

TEST_F(Pkcs11SoftHsmTest, ATokenWithoutCertificatesHasNoCardTypes)
{
    PALVORIN_REQUIRE_SOFTHSM();
    // A complete key pair is still no card type as long as no certificate shares its id.
    ASSERT_TRUE(makeToken({rsaPublicKey(signKey, signId), rsaPrivateKey(signKey, signId)})) << failure();

    auto probe = bench.bare<CardPkcs11TestMod>();
    // The list starts with an unrelated entry, which shows that getCardTypes empties it even when
    // it finds nothing.
    CardTypeList types{{1, 2, 3}};
    probe->getCardTypes(types);
    EXPECT_EQ(types, CardTypeList{});
    EXPECT_FALSE(bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0})->initCard());
}

TEST_F(Pkcs11SoftHsmTest, SignsAndDeciphersWithThePinAndEndsLoggedOut)
{
    PALVORIN_REQUIRE_SOFTHSM();
    ASSERT_TRUE(makeToken({rsaPublicKey(signKey, signId), rsaPrivateKey(signKey, signId),
                           certificateObject(signCert, signId)}))
        << failure();
    auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    ASSERT_TRUE(card->initCard()) << trace.allText();

    trace.clear();
    bench.events->clearEvents();
    ByteBuffer signature;
    ASSERT_TRUE(card->sign(SecretUniString(userPin), digestInfo, signature)) << trace.allText();
    // The login must precede the search, because private objects are visible only to a logged-in
    // session. The search is finished before C_SignInit, and the logout comes last.
    EXPECT_EQ(cryptokiCalls(trace), (Strings{"C_Login", "C_FindObjectsInit", "C_FindObjects", "C_GetAttributeValue",
                                              "C_GetAttributeValue", "C_FindObjectsFinal", "C_SignInit", "C_Sign",
                                              "C_Logout"}));
    // The signing key is searched by its id and its right to sign.
    const Strings searched = trace.messages("HwSlotPKCS11::getObjectInit");
    for (const char* line : {"TYP : CKA_KEY_TYPE", "TYP : CKA_SIGN", "TYP : CKA_ID"})
        EXPECT_NE(std::find(searched.begin(), searched.end(), line), searched.end()) << line;
    EXPECT_TRUE(trace.hasMessage("C_SignInit : CKR_RV == CKR_OK"));
    EXPECT_TRUE(trace.hasMessage("Signatur :", "CardPKCS11Mod::signI"));
    // An RSA signature is as long as the modulus, here 256 bytes for a 2048-bit key.
    EXPECT_EQ(signature.size(), 256);
    EXPECT_TRUE(signatureOpensUnder(signCert, digestInfo, signature));
    EXPECT_FALSE(card->isLoggedIn());
    // A successful signature reports just the accepted PIN; a failure after the login would add
    // LG_CARD_FAILED.
    EXPECT_EQ(bench.events->events(), (SeLogEvents{{LG_CARD_PIN_ACCEPTED, false}}));

    // A session key under the certificate's key comes back; it is not traced.
    const ByteBuffer sessionKey = fromHex("6B 65 79 2D 30 31 32 33 34 35 36 37 38 39 61 62");
    trace.clear();
    ByteBuffer plain;
    ASSERT_TRUE(card->decipher(SecretUniString(userPin), rsaEncryptPkcs1(signKey, sessionKey), plain))
        << trace.allText();
    EXPECT_EQ(plain, sessionKey);
    EXPECT_EQ(cryptokiCalls(trace).back(), "C_Logout");
    EXPECT_TRUE(trace.hasMessage("Decrypted :"));
    // The plain text is looked for both as characters and as a hex dump, since either form in the
    // trace would disclose the session key.
    EXPECT_FALSE(trace.containsText("key-0123456789ab"));
    EXPECT_FALSE(trace.containsText("6B 65 79 2D 30"));
    EXPECT_FALSE(card->isLoggedIn());
}

TEST_F(Pkcs11SoftHsmTest, WithoutTheSigningKeyTheSignatureFailsLoggedOut)
{
    PALVORIN_REQUIRE_SOFTHSM();
    // The private key is left out, yet the card still pairs through the public key and the
    // certificate. The gap shows only when sign searches for a key with CKA_SIGN.
    ASSERT_TRUE(makeToken({rsaPublicKey(signKey, signId), certificateObject(signCert, signId)})) << failure();
    auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    ASSERT_TRUE(card->initCard()) << trace.allText();

    trace.clear();
    bench.events->clearEvents();
    // The buffer starts with three bytes, so that finding it empty proves the failed call cleared
    // it.
    ByteBuffer signature = bytes({1, 2, 3});
    EXPECT_FALSE(card->sign(SecretUniString(userPin), digestInfo, signature));
    EXPECT_TRUE(signature.isEmpty());
    EXPECT_TRUE(trace.hasMessage("hKey == 0", "CardPKCS11Mod::signI")) << trace.allText();
    // The order tells where it failed: the PIN was accepted first, then no key was found.
    // C_SignInit is therefore never reached, but the login must still be undone.
    EXPECT_EQ(bench.events->events(), (SeLogEvents{{LG_CARD_PIN_ACCEPTED, false}, {LG_CARD_FAILED, false}}));
    const Strings calls = cryptokiCalls(trace);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_SignInit"), 0);
    EXPECT_EQ(calls.back(), "C_Logout");
    EXPECT_TRUE(trace.hasMessage("C_Logout : CKR_RV == CKR_OK"));
    EXPECT_FALSE(card->isLoggedIn());
}

TEST_F(Pkcs11SoftHsmTest, ThePinChangeTakesTheNewPinAndRefusesTheOldOne)
{
    PALVORIN_REQUIRE_SOFTHSM();
    ASSERT_TRUE(makeToken({rsaPublicKey(signKey, signId), certificateObject(signCert, signId)})) << failure();
    auto card = bench.card<CardPKCS11>(CardTypeEntry{0x10003000, 0, 0});
    ASSERT_TRUE(card->initCard());
    EXPECT_EQ(card->getCardName(), std::string(tokenLabel));

    ASSERT_TRUE(card->changePin(SecretUniString(userPin), SecretUniString("97531864"))) << trace.allText();
    // The events were not cleared after initCard, so this also shows that pairing reports nothing
    // to the listener.
    EXPECT_EQ(bench.events->events(), (SeLogEvents{{LG_CARD_PIN_ACCEPTED, false}}));
    bench.events->clearEvents();
    // The old PIN is tried first, while the card is logged out, so its refusal cannot be hidden by
    // an existing login.
    EXPECT_FALSE(card->verify(SecretUniString(userPin)));
    EXPECT_TRUE(card->verify(SecretUniString("97531864")));
    EXPECT_TRUE(card->isLoggedIn());
    EXPECT_EQ(bench.events->events(), (SeLogEvents{{LG_CARD_PIN_WRONG, false}, {LG_CARD_PIN_ACCEPTED, false}}));
    // Selecting the master file also ends the login that verify left open.
    EXPECT_TRUE(card->selectMaster());
    EXPECT_FALSE(card->isLoggedIn());
    // The trace was never cleared in this test, so these checks cover the PIN change and both
    // verifications.
    EXPECT_FALSE(trace.containsText(userPin));
    EXPECT_FALSE(trace.containsText("97531864"));
}
