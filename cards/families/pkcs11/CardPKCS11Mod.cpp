/*
 * Serves one key of a token through PKCS#11 calls on the slot handler. initCard has to succeed
 * first: it fills hKey, hCert and keyId, and the later certificate search builds on keyId. Signing
 * and deciphering follow one pattern: an optional login, startWithFirstKey to choose the key, the
 * operation into a buffer of fixed size, then the logout where one is due. The member loggedIn is
 * shared by login, PIN change, logout and the failure helper, so new code that touches the login
 * has to pass it on as well.
 */
#include "cards/families/pkcs11/CardPKCS11Mod.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"

#include <vector>

CardPKCS11Mod::CardPKCS11Mod(HWSlotHandler* slotHandler) : CardP11FindCertAndKeys(slotHandler) {}

CardPKCS11Mod::~CardPKCS11Mod() = default;

bool CardPKCS11Mod::couldDecipher()
{
    return decipherFlag;
}

// Lists the keys with the wanted attributes and looks for the given handle among them. A false
// result means either that the search could not start or that the key is not in it; flag is false
// in both cases.
bool CardPKCS11Mod::couldKeyObjectDecipher(CK_OBJECT_HANDLE key, bool& flag)
{
    CwlThInvocation inv("CardPKCS11Mod::couldKeyObjectDecipher");
    flag = false;
    // The list object is itself the first attribute, so the two appended ones make three
    // conditions, and a key has to meet them all.
    Pkcs11AttributeList search;
    search.type = CKA_KEY_TYPE;
    search.setULong(CKK_RSA);
    const BYTE yes = CK_TRUE;
    search.append(CKA_VERIFY).value = ByteBuffer(&yes, 1);
    search.append(CKA_ENCRYPT).value = ByteBuffer(&yes, 1);
    if (slotHandler == nullptr || !slotHandler->getObjectInit(hwSlotId, search))
        return false;
    CK_OBJECT_HANDLE object = 0;
    while (slotHandler->getObjectNext(hwSlotId, object, search)) {
        if (object == key) {
            flag = true;
            break;
        }
    }
    // Reached after a hit as well as at the end of the list. PKCS#11 allows one active search per
    // session, so a search left open here would make the next one fail to start.
    slotHandler->getObjectEnd(hwSlotId);
    return flag;
}

bool CardPKCS11Mod::initCard()
{
    CwlThInvocation inv("CardPKCS11Mod::initCard");
    // The flag is set only at the end of a successful run, so a card that found no pair searches
    // again at the next call.
    if (isInitialised())
        return true;
    const int position = mod.certKeyNum;
    if (!findCertAndKeyObject(position, UniString(), hKey, hCert, keyId)) {
        traceMessage(&inv, "-------------------------%i found NO   CERT- and KEYOBJECT", position);
        return false;
    }
    bool flag = false;
    // A failed test does not fail the card: it stays usable for signatures, and only couldDecipher
    // answers false.
    if (!couldKeyObjectDecipher(hKey, flag))
        flag = false;
    decipherFlag = flag;
    traceMessage(&inv, "couldDecipher : %s", decipherFlag ? "true" : "false");
    traceMessage(&inv, "-------------------------%i found CERT- and KEYOBJECT", position);
    setInitialised(true);
    return true;
}

bool CardPKCS11Mod::verifyPin(const SecretUniString& pin, bool logoutAfterwards)
{
    CwlThInvocation inv("CardPKCS11Mod::verify");
    return loginUser(pin, true, logoutAfterwards, loggedIn);
}

bool CardPKCS11Mod::verify(const SecretUniString& pin)
{
    return verifyPin(pin, false);
}

bool CardPKCS11Mod::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    CwlThInvocation inv("CardPKCS11Mod::changePin");
    return changePinWithLogin(&inv, oldPin, newPin, loggedIn);
}

bool CardPKCS11Mod::getFbz(int& remaining)
{
    CwlThInvocation inv("CardPKCS11Mod::getFbz");
    return readPinTries(&inv, remaining);
}

bool CardPKCS11Mod::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("CardPKCS11Mod::mustPinInitialize");
    return readPinMustChange(&inv, mustInit);
}

bool CardPKCS11Mod::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("CardPKCS11Mod::readSignCert");
    cert.clear();
    Pkcs11AttributeList search = certificateTemplate(keyId);
    Pkcs11AttributeList values;
    // The subject is the list's own attribute and the others are appended, so the indexes are 0
    // subject, 1 issuer, 2 serial number and 3 value. The count of 4 and at(3) below depend on
    // this order.
    values.type = CKA_SUBJECT;
    values.append(CKA_ISSUER);
    values.append(CKA_SERIAL_NUMBER);
    values.append(CKA_VALUE);
    // An object without a value holds no certificate.
    if (slotHandler != nullptr && slotHandler->getObjectByIndex(hwSlotId, 0, search, values) &&
        values.count() == 4 && !values.at(3).value.isEmpty()) {
        cert = values.at(3).value;
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardPKCS11Mod::sign(const ByteBuffer& data, ByteBuffer& signature, bool logoutAfterwards)
{
    // The login step is skipped here, so the empty PIN is never used.
    return signI(SecretUniString(), data, signature, false, logoutAfterwards);
}

bool CardPKCS11Mod::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    return signI(pin, data, signature, true, true);
}

bool CardPKCS11Mod::decipher(const ByteBuffer& data, ByteBuffer& plain, bool loginFirst)
{
    return decryptI(SecretUniString(), data, plain, loginFirst);
}

bool CardPKCS11Mod::decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain)
{
    return decryptI(pin, data, plain, true);
}

bool CardPKCS11Mod::isVerifyAbleKl23()
{
    return true;
}

bool CardPKCS11Mod::selectMaster()
{
    CwlThInvocation inv("CardPKCS11Mod::selectMaster");
    logoutUser(loggedIn);
    return true;
}

bool CardPKCS11Mod::getPinLengthRange(int& minLength, int& maxLength)
{
    // Set before the token is asked, so that the caller holds 6 to 8 even when the result is
    // false.
    minLength = 6;
    maxLength = 8;
    CK_TOKEN_INFO info;
    if (!readTokenInfo(info))
        return false;
    // The mask keeps each length within 0 to 65535, so the cast cannot turn negative: a maximum of
    // 0xFFFFFFFF becomes 65535.
    minLength = static_cast<int>(info.ulMinPinLen & 0xFFFF);
    maxLength = static_cast<int>(info.ulMaxPinLen & 0xFFFF);
    // A token that reports 8 as minimum and 4 as maximum gets 5 to 12; equal lengths are kept as a
    // fixed PIN length.
    if (maxLength < minLength) {
        minLength = 5;
        maxLength = 12;
    }
    return true;
}

bool CardPKCS11Mod::setToMod(SignMod* module, const CardTypeEntry& type)
{
    CwlThInvocation inv("CardPKCS11Mod::setToMod");
    // The default for every id other than the two tested below.
    DWORD cardId = CARD_ID_PKCS11_CARD_2;
    if (type.cardId == CARD_ID_PKCS11_CARD || type.cardId == CARD_ID_PKCS11_ZKA)
        cardId = type.cardId;
    return fillModule(module, type, cardId);
}

// Logs in if asked, starts the operation with the first suitable key and signs once; no second key
// is tried. Each failure after the login goes through failKeyOperation with mark, which tells it
// whether this call owes a logout.
bool CardPKCS11Mod::signI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature, bool loginFirst,
                          bool logoutAfterwards)
{
    CwlThInvocation inv("CardPKCS11Mod::signI");
    // mark says whether the login ends with this call. A login made here sets it regardless of
    // logoutAfterwards; without one the caller's wish decides.
    bool mark = logoutAfterwards;
    if (loginFirst) {
        // A failed login leaves nothing to undo, hence false instead of mark.
        if (!verifyPin(pin, false))
            return failKeyOperation(signature, false, loggedIn);
        mark = true;
    }
    if (startWithFirstKey(&inv, CKA_SIGN) == 0)
        return failKeyOperation(signature, mark, loggedIn);
    ByteVec input(data);
    ByteVec output(static_cast<int>(signatureBufferSize));
    CK_ULONG length = signatureBufferSize;
    // Starts as an error, so that a call which leaves rv untouched does not count as a success.
    CK_RV rv = CKR_GENERAL_ERROR;
    // The return value and rv are separate results and both have to be good. The length comes back
    // from the module and is checked before that many bytes are copied out of output.
    if (!slotHandler->pkcs11Sign(hwSlotId, input.data(), static_cast<CK_ULONG>(input.size()), output.data(), &length,
                                 rv) ||
        rv != CKR_OK || length > signatureBufferSize)
        return failKeyOperation(signature, mark, loggedIn);
    signature = ByteBuffer(output.data(), static_cast<int>(length));
    traceSignature(&inv, signature);
    if (mark && loggedIn)
        logoutUser(loggedIn);
    return true;
}

// Works like signI, with two differences: a token that needs no PIN skips the login even when
// loginFirst is set, and a success also ends a login that an earlier verify left open.
bool CardPKCS11Mod::decryptI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain, bool loginFirst)
{
    CwlThInvocation inv("CardPKCS11Mod::decryptI");
    bool mark = false;
    if (loginFirst && !noPinRequired()) {
        if (!verifyPin(pin, false))
            return failKeyOperation(plain, false, loggedIn);
        mark = true;
    }
    if (startWithFirstKey(&inv, CKA_DECRYPT) == 0)
        return failKeyOperation(plain, mark, loggedIn);
    ByteVec input(data);
    // The plain data may be key material: it stays in wiping buffers.
    SecretByteVec output(static_cast<int>(decipherBufferSize));
    CK_ULONG length = decipherBufferSize;
    CK_RV rv = CKR_GENERAL_ERROR;
    // A length of 0 counts as a failure, so a true result always comes with at least one byte of
    // plain data.
    if (!slotHandler->pkcs11Decrypt(hwSlotId, input.data(), static_cast<CK_ULONG>(input.size()), output.data(),
                                    &length, rv) ||
        rv != CKR_OK || length < 1 || length > decipherBufferSize)
        return failKeyOperation(plain, mark, loggedIn);
    plain = ByteBuffer(output.data(), static_cast<int>(length));
    traceMessage(&inv, "Decrypted :");
    // With "or" in place of the "and" of signI, an existing login is ended even if this call did
    // not make it.
    if (mark || loggedIn)
        logoutUser(loggedIn);
    return true;
}
