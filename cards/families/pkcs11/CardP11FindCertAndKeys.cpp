/*
 * Pairs RSA key objects of a PKCS#11 token with their certificates and provides the login, PIN and
 * token queries that the card classes build on. A pairing collects the key handles, picks one by
 * position, reads its CKA_ID and searches the certificate with the same id. selectKeyByName stores
 * the result in hKey, hCert and keyId, and keyId later leads startWithFirstKey to the private key,
 * so a pairing has to come before a key operation. Forwarder calls report twice: the return value
 * tells whether the call ran, rv what the module answered.
 */
#include "cards/families/pkcs11/CardP11FindCertAndKeys.h"

#include "foundation/text/TextConversions.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/handler/HWSlotHandler.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

const BYTE ckTrue[] = {CK_TRUE};

// The PIN as the module takes it: its characters in UTF-8, in a buffer that is zeroed when it
// goes.
void pinBytes(const SecretUniString& pin, SecretByteVec& out)
{
    out.clear();
    const wchar_t* units = pin.w_str();
    for (int i = 0; i < pin.length(); ++i) {
        // Three bytes hold the longest UTF-8 form of one 16-bit unit; the euro sign U+20AC becomes
        // E2 82 AC.
        BYTE encoded[3];
        const int n = utf8EncodeChar(encoded, static_cast<WORD>(units[i]), static_cast<int>(sizeof encoded));
        out.append(encoded, n);
        // The stack copy holds a PIN character too; explicit_bzero is not optimised away as a
        // plain memset could be.
        explicit_bzero(encoded, sizeof encoded);
    }
}

// The buffer handed to the module: the PIN's bytes, or for an empty PIN a null pointer or a
// pointer to nothing.
CK_UTF8CHAR_PTR pinPointer(SecretByteVec& bytes, bool emptyAsNull)
{
    // Static, so that the address stays valid after the return. In PKCS#11 a null PIN pointer asks
    // for the token's own PIN entry, so an empty PIN needs a pointer that is not null.
    static CK_UTF8CHAR nothing = 0;
    if (!bytes.isEmpty())
        return bytes.data();
    return emptyAsNull ? nullptr : &nothing;
}

} // namespace

CardP11FindCertAndKeys::CardP11FindCertAndKeys(HWSlotHandler* slotHandler) : DefSmardCardWithSignMod(slotHandler)
{
    moduleKind = readModuleKind();
}

CardP11FindCertAndKeys::~CardP11FindCertAndKeys()
{
    keyId.clear();
}

int CardP11FindCertAndKeys::readModuleKind()
{
    int kind = unknownModuleKind;
    // The fallback is assigned again so that a value left in kind by a failed query does not
    // count.
    if (slotHandler == nullptr || !slotHandler->getPkcs11ModuleKind(hwSlotId, kind))
        kind = unknownModuleKind;
    return kind;
}

// --- Templates and searches ---

Pkcs11AttributeList CardP11FindCertAndKeys::keySearchTemplate(const UniString& label, bool withCriterion,
                                                              CK_ATTRIBUTE_TYPE criterionType, bool criterionFlag)
{
    Pkcs11AttributeList search;
    search.type = CKA_KEY_TYPE;
    search.setULong(CKK_RSA);
    // The template names no CKA_CLASS, so the key type alone can match public and private RSA
    // keys. CKA_VERIFY narrows the search to public keys, which can be found without a login on
    // many tokens.
    if (withCriterion) {
        const BYTE flag = criterionFlag ? CK_TRUE : CK_FALSE;
        search.append(criterionType).value = ByteBuffer(&flag, 1);
    }
    if (!label.isEmpty()) {
        const std::string text = label.getAnsiString();
        search.append(CKA_LABEL).value = ByteBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
    }
    return search;
}

Pkcs11AttributeList CardP11FindCertAndKeys::certificateTemplate(const ByteBuffer& id)
{
    Pkcs11AttributeList search;
    search.type = CKA_CLASS;
    search.setULong(CKO_CERTIFICATE);
    search.append(CKA_CERTIFICATE_TYPE).setULong(CKC_X_509);
    search.append(CKA_ID).value = id;
    return search;
}

// The usage attribute stands in for the object class: an RSA key with CKA_SIGN or CKA_DECRYPT is a
// private key. Private objects are normally visible only in a logged-in session, so a search
// without login can come back empty.
Pkcs11AttributeList CardP11FindCertAndKeys::privateKeyTemplate(CK_ATTRIBUTE_TYPE usage) const
{
    Pkcs11AttributeList search;
    search.type = CKA_KEY_TYPE;
    search.setULong(CKK_RSA);
    search.append(usage).value = ByteBuffer(ckTrue, 1);
    search.append(CKA_ID).value = keyId;
    return search;
}

// The handles are gathered and the search is ended before anything is done with them, because a
// PKCS#11 session allows one active search at a time and the callers start a certificate search
// for a handle.
bool CardP11FindCertAndKeys::collectHandles(Pkcs11AttributeList& search, std::vector<CK_OBJECT_HANDLE>& handles)
{
    handles.clear();
    if (slotHandler == nullptr || !slotHandler->getObjectInit(hwSlotId, search))
        return false;
    CK_OBJECT_HANDLE object = 0;
    while (slotHandler->getObjectNext(hwSlotId, object, search))
        handles.push_back(object);
    slotHandler->getObjectEnd(hwSlotId);
    return true;
}

CK_OBJECT_HANDLE CardP11FindCertAndKeys::findFirst(Pkcs11AttributeList& search)
{
    if (slotHandler == nullptr || !slotHandler->getObjectInit(hwSlotId, search))
        return 0;
    CK_OBJECT_HANDLE object = 0;
    if (!slotHandler->getObjectNext(hwSlotId, object, search))
        object = 0;
    // The search is also ended when it found nothing; left open, it would block the next one on
    // this session.
    slotHandler->getObjectEnd(hwSlotId);
    return object;
}

CK_OBJECT_HANDLE CardP11FindCertAndKeys::startWithFirstKey(CwlInvocation* scope, CK_ATTRIBUTE_TYPE usage)
{
    Pkcs11AttributeList search = privateKeyTemplate(usage);
    const CK_OBJECT_HANDLE key = findFirst(search);
    if (key == 0) {
        traceMessage(scope, "hKey == 0");
        return 0;
    }
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = CKR_GENERAL_ERROR;
    // A null handler has already led to key 0 above, so it is not tested again here.
    const bool ran = usage == CKA_SIGN ? slotHandler->pkcs11SignInit(hwSlotId, &mechanism, key, rv)
                                       : slotHandler->pkcs11DecryptInit(hwSlotId, &mechanism, key, rv);
    if (!ran || rv != CKR_OK)
        return 0;
    return key;
}

bool CardP11FindCertAndKeys::failKeyOperation(ByteBuffer& out, bool mark, bool& loggedIn)
{
    log(LG_CARD_FAILED, false);
    out.clear();
    // A login made by the operation itself is ended even if loggedIn does not show it.
    if (mark || loggedIn)
        logoutUser(loggedIn);
    return false;
}

// --- Pairing ---

bool CardP11FindCertAndKeys::getKeyObjectId(CK_OBJECT_HANDLE key, ByteBuffer& id)
{
    CwlThInvocation inv("CardP11FindCertAndKeys::getKeyObjectId");
    id.clear();
    Pkcs11AttributeList prefix;
    prefix.type = CKA_KEY_TYPE;
    prefix.setULong(CKK_RSA);
    Pkcs11AttributeList values;
    values.type = CKA_ID;
    if (slotHandler != nullptr && slotHandler->getObjectValue(hwSlotId, key, prefix, values))
        id = values.value;
    // An empty id counts as a failure, since it could not tell which certificate belongs to the
    // key.
    return !id.isEmpty();
}

bool CardP11FindCertAndKeys::findCertByKeyObject(CK_OBJECT_HANDLE key, CK_OBJECT_HANDLE& cert, ByteBuffer& id)
{
    CwlThInvocation inv("CardP11FindCertAndKeys::findCertByKeyObject");
    traceMessage(&inv, "findCertByKeyObject () : (%.8lX)", static_cast<unsigned long>(key));
    cert = 0;
    // A successful getKeyObjectId also proves that slotHandler is not null, which the search below
    // relies on. The id stays filled even if no certificate is found.
    if (key == 0 || !getKeyObjectId(key, id))
        return false;
    Pkcs11AttributeList search = certificateTemplate(id);
    if (!slotHandler->getObjectInit(hwSlotId, search))
        return false;
    CK_OBJECT_HANDLE found = 0;
    // If several certificates share the id, the first one delivered is taken.
    if (slotHandler->getObjectNext(hwSlotId, found, search) && found != 0) {
        cert = found;
        traceMessage(&inv, "Found Cert\n");
    }
    slotHandler->getObjectEnd(hwSlotId);
    return cert != 0;
}

bool CardP11FindCertAndKeys::findCertAndKeyObjectByKey(int position, const UniString& label,
                                                       CK_ATTRIBUTE_TYPE criterionType, bool criterionFlag,
                                                       CK_OBJECT_HANDLE& key, CK_OBJECT_HANDLE& cert, ByteBuffer& id)
{
    CwlThInvocation inv("CardP11FindCertAndKeys::findCertAndKeyObjectByKey");
    traceMessage(&inv, "findCertAndKeyObjectByKey ()\n");
    key = 0;
    cert = 0;
    // Read again at each pairing, because the slot id may have been set after the constructor ran.
    moduleKind = readModuleKind();
    const bool withCriterion = criterionType == CKA_VERIFY && moduleKind != moduleKindWithoutVerify;
    Pkcs11AttributeList search = keySearchTemplate(label, withCriterion, criterionType, criterionFlag);
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!collectHandles(search, handles))
        return false;
    // With three handles the positions 0 to 2 are valid. A negative position fails here, whereas
    // listCertKeyPairs takes it as a request for the whole list.
    if (position < 0 || position >= static_cast<int>(handles.size()))
        return false;
    const CK_OBJECT_HANDLE candidate = handles[static_cast<std::size_t>(position)];
    // The id goes into a local first, so the caller's id changes only when the pairing succeeds.
    ByteBuffer candidateId;
    if (findCertByKeyObject(candidate, cert, candidateId)) {
        key = candidate;
        id = candidateId;
    }
    return key != 0 && cert != 0;
}

bool CardP11FindCertAndKeys::findCertAndKeyObject(int position, const UniString& label, CK_OBJECT_HANDLE& key,
                                                  CK_OBJECT_HANDLE& cert, ByteBuffer& id)
{
    return findCertAndKeyObjectByKey(position, label, CKA_VERIFY, true, key, cert, id);
}

bool CardP11FindCertAndKeys::listCertKeyPairs(int position, const UniString& label,
                                              ObjList<HwSlotPKCS11::CertKeyInfo>& pairs)
{
    CwlThInvocation inv("CardP11FindCertAndKeys::listCertKeyPairs");
    pairs.clear();
    moduleKind = readModuleKind();
    Pkcs11AttributeList search = keySearchTemplate(label, moduleKind != moduleKindWithoutVerify, CKA_VERIFY, true);
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!collectHandles(search, handles))
        return false;
    const int count = static_cast<int>(handles.size());
    int first = 0;
    int last = count - 1;
    if (position >= 0) {
        first = position;
        // With three handles, position 1 gives the range 1 to 1 and position -1 gives 0 to 2.
        // Position 5 gives 5 to -1, so the loop does not run and the list stays empty.
        last = position < count ? position : -1;
    }
    for (int i = first; i <= last; ++i) {
        auto info = std::make_unique<HwSlotPKCS11::CertKeyInfo>();
        // This is the place in the key search, not in the result: if the middle one of three keys
        // has no certificate, the list holds positions 0 and 2. The value can therefore serve as
        // certKeyNum, provided the label is the same.
        info->position = i;
        info->hKey = handles[static_cast<std::size_t>(i)];
        // A key without a certificate is skipped, and its entry is freed with info.
        if (findCertByKeyObject(info->hKey, info->hCert, info->keyId))
            pairs.add(info.release());
    }
    return pairs.count() > 0;
}

bool CardP11FindCertAndKeys::selectKeyByName(const UniString& label)
{
    CwlThInvocation inv("CardP11FindCertAndKeys::selectKeyByName");
    // The search writes straight into the members, so the old pair is kept aside and put back on
    // failure.
    const CK_OBJECT_HANDLE keptKey = hKey;
    const CK_OBJECT_HANDLE keptCert = hCert;
    const ByteBuffer keptId = keyId;
    hKey = 0;
    hCert = 0;
    keyId.clear();
    if (findCertAndKeyObject(mod.certKeyNum, label, hKey, hCert, keyId))
        return true;
    hKey = keptKey;
    hCert = keptCert;
    keyId = keptId;
    return false;
}

// --- Operations both card classes share ---

UniString CardP11FindCertAndKeys::getCardName()
{
    CK_TOKEN_INFO info;
    if (!readTokenInfo(info))
        return UniString("Pkcs11Card");
    // The label is a fixed field of 32 bytes, padded with blanks and without a terminating zero,
    // so its length has to be counted. A label of four letters and 28 blanks gives 4; one of
    // blanks alone gives an empty name.
    std::size_t length = sizeof info.label;
    while (length > 0 && info.label[length - 1] <= 0x20)
        --length;
    return UniString(std::string(reinterpret_cast<const char*>(info.label), length));
}

void CardP11FindCertAndKeys::getPinReference(bool& global, int& reference)
{
    global = false;
    reference = -1;
}

bool CardP11FindCertAndKeys::selectSecureVerifyDirectory()
{
    return true;
}

bool CardP11FindCertAndKeys::cardCapability2()
{
    return true;
}

bool CardP11FindCertAndKeys::readTokenInfo(CK_TOKEN_INFO& info)
{
    CK_RV rv = CKR_GENERAL_ERROR;
    return slotHandler != nullptr && slotHandler->pkcs11GetTokenInfo(hwSlotId, info, rv) && rv == CKR_OK;
}

bool CardP11FindCertAndKeys::fillModule(SignMod* module, const CardTypeEntry& type, DWORD cardId)
{
    if (module == nullptr)
        return false;
    // The reset has to come first, as it would otherwise wipe the values set below.
    module->reset();
    module->certKeyNum = type.modifier;
    module->useAble = true;
    module->cardId = static_cast<int>(cardId);
    // The token's name, also when the probe fills the record (its own getCardName is its class
    // name).
    module->cardName = CardP11FindCertAndKeys::getCardName();
    return true;
}

bool CardP11FindCertAndKeys::loginUser(const SecretUniString& pin, bool emptyAsNull, bool logoutAfterwards,
                                       bool& loggedIn)
{
    // Logging out first lets the module judge this PIN; an open login would be answered with
    // CKR_USER_ALREADY_LOGGED_IN, which is accepted below.
    if (loggedIn)
        logoutUser(loggedIn);
    SecretByteVec bytes;
    pinBytes(pin, bytes);
    CK_RV rv = CKR_GENERAL_ERROR;
    const bool ran = slotHandler != nullptr &&
                     slotHandler->pkcs11Login(hwSlotId, CKU_USER, pinPointer(bytes, emptyAsNull),
                                              static_cast<CK_ULONG>(bytes.size()), rv);
    bytes.clear();
    if (!ran) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
        // With logoutAfterwards the call is a mere PIN check: it reports success but leaves
        // loggedIn false.
        if (logoutAfterwards)
            logoutUser(loggedIn);
        else
            loggedIn = true;
        log(LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // A PIN with characters the token does not accept (CKR_PIN_INVALID) is reported like a wrong
    // one.
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID)
        log(LG_CARD_PIN_WRONG, false);
    else if (rv == CKR_PIN_LOCKED)
        log(LG_CARD_PIN_BLOCKED, false);
    else
        log(LG_CARD_FAILED, false);
    return false;
}

void CardP11FindCertAndKeys::logoutUser(bool& loggedIn)
{
    CK_RV rv = CKR_OK;
    if (slotHandler != nullptr)
        slotHandler->pkcs11Logout(hwSlotId, rv);
    // The flag falls even if there is no handler or the module refuses, so the next operation has
    // to log in again.
    loggedIn = false;
}

bool CardP11FindCertAndKeys::changePinWithLogin(CwlInvocation* scope, const SecretUniString& oldPin,
                                                const SecretUniString& newPin, bool& loggedIn)
{
    int minLength = 0;
    int maxLength = 0;
    getPinLengthRange(minLength, maxLength);
    // The limits count characters, not the bytes sent: four letters ä are length 4 here but 8
    // bytes in UTF-8.
    const auto within = [&](const SecretUniString& pin) {
        return pin.length() >= minLength && pin.length() <= maxLength;
    };
    if (!within(newPin) || !within(oldPin)) {
        traceMessage(scope, "Incorrect Pin length.");
        log(LG_CARD_FAILED, false);
        return false;
    }
    // Both PINs are encoded anew for each attempt, so no encoded copy from here lies in memory
    // while verify runs in between.
    const auto setPin = [&](CK_RV& rv) {
        SecretByteVec oldBytes;
        SecretByteVec newBytes;
        pinBytes(oldPin, oldBytes);
        pinBytes(newPin, newBytes);
        const bool ran = slotHandler != nullptr &&
                         slotHandler->pkcs11SetPin(hwSlotId, pinPointer(oldBytes, false),
                                                   static_cast<CK_ULONG>(oldBytes.size()), pinPointer(newBytes, false),
                                                   static_cast<CK_ULONG>(newBytes.size()), rv);
        oldBytes.clear();
        newBytes.clear();
        return ran;
    };

    CK_RV rv = CKR_GENERAL_ERROR;
    if (!setPin(rv)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    if (rv == CKR_OK) {
        log(LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    if (rv == CKR_PIN_INCORRECT) {
        log(LG_CARD_PIN_WRONG, false);
        return false;
    }
    // CKR_SESSION_READ_ONLY is the one answer that leads to a second attempt; any other failure
    // ends here.
    if (rv != CKR_SESSION_READ_ONLY) {
        log(LG_CARD_FAILED, false);
        return false;
    }

    // A module that changes PINs only in a logged-in session: once more, logged in with the old
    // PIN. The login ends on every way out, so that no later operation runs on it unasked.
    if (!verify(oldPin))
        return false;
    // Reset so that the first attempt's CKR_SESSION_READ_ONLY does not linger as the answer of the
    // second.
    rv = CKR_GENERAL_ERROR;
    const bool ran = setPin(rv);
    logoutUser(loggedIn);
    if (ran && rv == CKR_OK) {
        log(LG_CARD_PIN_ACCEPTED, false);
        return true;
    }
    // rv is looked at only if the call ran; otherwise the general failure is reported.
    log(ran && rv == CKR_PIN_INCORRECT ? LG_CARD_PIN_WRONG : LG_CARD_FAILED, false);
    return false;
}

bool CardP11FindCertAndKeys::readPinTries(CwlInvocation* scope, int& remaining)
{
    remaining = -1;
    CK_TOKEN_INFO info;
    if (!readTokenInfo(info)) {
        log(LG_CARD_FAILED, false);
        return false;
    }
    // The lock is tested first, so a token that sets both flags gives 0 and not 1. With neither
    // flag the result is true with remaining at -1, because PKCS#11 flags carry no exact count.
    if ((info.flags & CKF_USER_PIN_LOCKED) != 0)
        remaining = 0;
    else if ((info.flags & CKF_USER_PIN_FINAL_TRY) != 0)
        remaining = 1;
    traceMessage(scope, "FBZ == %i", remaining);
    log(LG_CARD_SUCCESS, false);
    return true;
}

bool CardP11FindCertAndKeys::readPinMustChange(CwlInvocation* scope, bool& mustInit)
{
    // Also false when the token cannot be read, so mustInit means something only if the method
    // returns true.
    mustInit = false;
    CK_TOKEN_INFO info;
    if (!readTokenInfo(info)) {
        traceMessage(scope, "!!! Function Failed Pin status unknown !!!");
        log(LG_CARD_FAILED, false);
        return false;
    }
    if ((info.flags & CKF_USER_PIN_TO_BE_CHANGED) != 0) {
        mustInit = true;
        traceMessage(scope, "!!! Pin IS NOT initialized !!!");
    } else {
        traceMessage(scope, "!!! Pin is initialized !!!");
    }
    log(LG_CARD_SUCCESS, false);
    return true;
}

void CardP11FindCertAndKeys::traceSignature(CwlInvocation* scope, const ByteBuffer& signature)
{
    traceMessage(scope, "Signatur :");
    // Leaving early saves building the dump when tracing is off. The scope is dereferenced here,
    // so it must not be null.
    if (!scope->isActive())
        return;
    UniString dump;
    dump.setHexDump(signature.data(), signature.size(), true);
    traceMessage(scope, "%s", dump.c_str());
}
