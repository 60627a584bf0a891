/*
 * Serves a signature card through PKCS#11 calls on the slot handler. initCard pairs key and
 * certificate and leaves the key id that the certificate search starts from. A signature collects
 * the handles of all keys allowed to sign and works through them until one succeeds or a hard
 * error stops the loop. The member loggedIn is passed to the base class helpers for login, PIN
 * change, logout and failure, which keeps one view of the login across these calls.
 */
#include "cards/families/pkcs11/CardZkaP11Mod.h"

#include "cards/model/CardId.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"

#include <vector>

CardZkaP11Mod::CardZkaP11Mod(HWSlotHandler* slotHandler) : CardP11FindCertAndKeys(slotHandler) {}

CardZkaP11Mod::~CardZkaP11Mod() = default;

bool CardZkaP11Mod::initCard()
{
    CwlThInvocation inv("CardZkaP11Mod::initCard");
    // Only a successful pairing marks the card initialised, so a failed one is tried again at the
    // next call.
    if (isInitialised())
        return true;
    const int position = mod.certKeyNum;
    if (!findCertAndKeyObject(position, UniString(), hKey, hCert, keyId)) {
        traceMessage(&inv, "%i -------------------------found NO   CERT- and KEYOBJECT", position);
        return false;
    }
    traceMessage(&inv, "%i -------------------------found CERT- and KEYOBJECT", position);
    setInitialised(true);
    return true;
}

bool CardZkaP11Mod::verify(const SecretUniString& pin)
{
    CwlThInvocation inv("CardZkaP11Mod::verify");
    return loginUser(pin, false, false, loggedIn);
}

bool CardZkaP11Mod::changePin(const SecretUniString& oldPin, const SecretUniString& newPin)
{
    CwlThInvocation inv("CardZkaP11Mod::changePin");
    return changePinWithLogin(&inv, oldPin, newPin, loggedIn);
}

bool CardZkaP11Mod::getFbz(int& remaining)
{
    CwlThInvocation inv("CardZkaP11Mod::getFbz");
    return readPinTries(&inv, remaining);
}

bool CardZkaP11Mod::mustPinInitialize(bool& mustInit)
{
    CwlThInvocation inv("CardZkaP11Mod::mustPinInitialize");
    return readPinMustChange(&inv, mustInit);
}

// Reads the values while the search is still open, instead of looking the object up a second time.
bool CardZkaP11Mod::readSignCert(ByteBuffer& cert)
{
    CwlThInvocation inv("CardZkaP11Mod::readSignCert");
    cert.clear();
    Pkcs11AttributeList search = certificateTemplate(keyId);
    if (slotHandler == nullptr || !slotHandler->getObjectInit(hwSlotId, search)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The object found is read with the search attributes and the certificate's values.
    search.append(CKA_SUBJECT);
    // These attributes join the list only after getObjectInit, so they do not narrow the search;
    // they only name what getObjectNext is to read.
    search.append(CKA_ISSUER);
    search.append(CKA_SERIAL_NUMBER);
    search.append(CKA_VALUE);
    // The template takes up indexes 0 to 2 and keeps its values; from index 3 on the values are
    // emptied to receive the object's. Three plus four gives the count of 7 tested below, with the
    // certificate at index 6. A change to certificateTemplate has to be followed here.
    search.at(3).clearValuesFrom();
    CK_OBJECT_HANDLE object = 0;
    const bool found = slotHandler->getObjectNext(hwSlotId, object, search);
    // Closed before the result is looked at, so that the search ends whether or not an object was
    // found.
    slotHandler->getObjectEnd(hwSlotId);
    // An object without a value holds no certificate.
    if (found && search.count() == 7 && !search.at(6).value.isEmpty()) {
        cert = search.at(6).value;
        log(LG_CARD_SUCCESS, false);
        return true;
    }
    log(LG_CARD_FAILED, false);
    return false;
}

bool CardZkaP11Mod::sign(const ByteBuffer& data, ByteBuffer& signature, bool)
{
    return signI(SecretUniString(), data, signature, false);
}

bool CardZkaP11Mod::sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature)
{
    return signI(pin, data, signature, true);
}

// Both flags have to fit: a token with 0x100 (protected path) alone answers true, one with 0x104
// (login required as well) answers false. Unreadable token information also gives false, so the
// caller then assumes a PIN is needed.
bool CardZkaP11Mod::noPinRequired()
{
    CwlThInvocation inv("CardZkaP11Mod::noPinRequired");
    CK_TOKEN_INFO info;
    if (!readTokenInfo(info)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    const bool answer =
        (info.flags & CKF_LOGIN_REQUIRED) == 0 && (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
    traceMessage(&inv, "noPinRequired %s", answer ? "true" : "false");
    log(LG_CARD_SUCCESS, false);
    return answer;
}

bool CardZkaP11Mod::selectMaster()
{
    CwlThInvocation inv("CardZkaP11Mod::selectMaster");
    logoutUser(loggedIn);
    return true;
}

bool CardZkaP11Mod::getPinLengthRange(int& minLength, int& maxLength)
{
    minLength = 6;
    maxLength = 8;
    CK_TOKEN_INFO info;
    // Only the success of the reading matters; the lengths in info are not used.
    if (!readTokenInfo(info))
        return false;
    maxLength = 12;
    return true;
}

bool CardZkaP11Mod::setToMod(SignMod* module, const CardTypeEntry& type)
{
    CwlThInvocation inv("CardZkaP11Mod::setToMod");
    return fillModule(module, type, CARD_ID_PKCS11_ZKA);
}

// Tries the collected keys in order. verifiedHere records that this call made the login, and is
// handed to failKeyOperation on each later failure.
bool CardZkaP11Mod::signI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature, bool loginFirst)
{
    CwlThInvocation inv("CardZkaP11Mod::signI");
    Pkcs11AttributeList search = privateKeyTemplate(CKA_SIGN);
    bool verifiedHere = false;
    if (loginFirst) {
        if (!verify(pin))
            return failKeyOperation(signature, false, loggedIn);
        verifiedHere = true;
    }
    std::vector<CK_OBJECT_HANDLE> keys;
    // Runs after the login because PKCS#11 shows private objects only to a user who is logged in.
    // Collecting the handles first also ends the search before the first signature starts.
    if (!collectHandles(search, keys))
        return failKeyOperation(signature, verifiedHere, loggedIn);
    bool done = false;
    ByteVec input(data);
    ByteVec output(static_cast<int>(signatureBufferSize));
    for (CK_OBJECT_HANDLE key : keys) {
        // 0 is the invalid handle of PKCS#11.
        if (key == 0)
            continue;
        CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
        CK_RV rv = CKR_GENERAL_ERROR;
        // An error at this step ends the whole attempt; only the answer of pkcs11Sign can lead on
        // to the next key.
        if (!slotHandler->pkcs11SignInit(hwSlotId, &mechanism, key, rv) || rv != CKR_OK)
            break;
        // Set anew for each key, because the call before may have overwritten both the length and
        // rv.
        CK_ULONG length = signatureBufferSize;
        rv = CKR_GENERAL_ERROR;
        if (!slotHandler->pkcs11Sign(hwSlotId, input.data(), static_cast<CK_ULONG>(input.size()), output.data(),
                                     &length, rv))
            break;
        // C_Sign ends the operation it fails in, so the next key can begin with its own
        // C_SignInit.
        if (rv == CKR_MECHANISM_INVALID)
            continue;
        if (rv != CKR_OK || length > signatureBufferSize)
            break;
        signature = ByteBuffer(output.data(), static_cast<int>(length));
        traceSignature(&inv, signature);
        done = true;
        break;
    }
    // Covers an empty key list as well as a list in which no key could sign.
    if (!done)
        return failKeyOperation(signature, verifiedHere, loggedIn);
    // A signature always ends the login.
    if (verifiedHere || loggedIn)
        logoutUser(loggedIn);
    return true;
}
