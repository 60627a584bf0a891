/*
 * Drives one PKCS#11 slot as a card reader, holding at most one session and reaching the module
 * through the controller. The Cryptoki operations go through callModule, which gives the module's
 * value to the caller and then to handlePendingError; that records a failure and, for a session
 * error, lets errorReaktion replace the session. The shared state is v_hSession: 0 means no
 * session, and the session operations use its value at the time of the call. cardConnect must come
 * before login, signing, decryption and object searches, which all run on that session.
 */
#include "readers/pkcs11/HwSlotPKCS11.h"

#include "foundation/core/UniString.h"
#include "foundation/threads/CwlThInvocation.h"
#include "readers/pkcs11/Pkcs11AttributeTypes.h"
#include "readers/pkcs11/Pkcs11Controll.h"
#include "readers/pkcs11/Pkcs11ReturnCodes.h"

#include <vector>

namespace {

// The card type of every token: it is not recognised by an ATR.
constexpr DWORD pkcs11CardType = 0x10000000;
const char* const pkcs11CardTypeName = "CARD_TYP_PKCS11";
// getSlotType of this kind.
constexpr int pkcs11ProtocolKind = 3;

// PKCS#11 requires the serial flag on every session, so the read-only variant drops only the
// read/write flag.
constexpr CK_FLAGS readWriteSession = CKF_RW_SESSION | CKF_SERIAL_SESSION;
constexpr CK_FLAGS readOnlySession = CKF_SERIAL_SESSION;

// Return values that call for a new session.
bool needsNewSession(CK_RV rv)
{
    // Other failures, such as CKR_PIN_INCORRECT, leave the session usable and must not be listed:
    // a replaced session loses its running operations and possibly the login.
    return rv == CKR_SESSION_CLOSED || rv == CKR_SESSION_COUNT || rv == CKR_SESSION_HANDLE_INVALID ||
           rv == CKR_SESSION_PARALLEL_NOT_SUPPORTED || rv == CKR_SESSION_EXISTS;
}

// The slot description as the reader's name: without its trailing run of blanks and control
// bytes.
ByteBuffer descriptionName(const CK_UTF8CHAR (&description)[64])
{
    // The field has a fixed size, is padded with blanks and has no terminating null, so the length
    // is found from the end. A description of 8 characters and 56 blanks gives length 8; one of
    // blanks alone gives 0 and an empty name. Bytes from 0x80 up, as in UTF-8 sequences, are kept
    // because the type is unsigned.
    int length = static_cast<int>(sizeof description);
    while (length > 0 && description[length - 1] <= 0x20)
        --length;
    return ByteBuffer(description, length);
}

} // namespace

HwSlotPKCS11::HwSlotPKCS11(int slotId, int moduleNumber, CK_SLOT_ID pkcs11SlotId, const HWSlotParam& slotParam,
                           Pkcs11Controll* controll)
    : moduleNumber(moduleNumber), pkcs11SlotId(pkcs11SlotId), pkcs11Controll(controll)
{
    // These members belong to the base class, so they are set in the body and not in the
    // initializer list.
    this->slotId = slotId;
    param = slotParam;
    param.kind = HWSlotParam::PKCS11;
    param.port = 0;
    cardChangeCounter = 1;
}

HwSlotPKCS11::~HwSlotPKCS11() = default;

// Gives a holder of the base interface this object as its real type; the pointer written to out
// carries no ownership.
bool HwSlotPKCS11::asPKCS11(HwSlotPKCS11** out)
{
    if (out == nullptr)
        return false;
    *out = this;
    return true;
}

bool HwSlotPKCS11::isConnected()
{
    return v_hSession != 0;
}

// --- Error handling ---

void HwSlotPKCS11::handlePendingError()
{
    if (pendingRv == CKR_OK)
        return;
    // The error is stored before the reaction runs, so it stays readable even when the reaction
    // repairs the session. Later successful calls do not reset it; only clearError does.
    lastError = pendingRv;
    errorReaktion(pendingRv);
    pendingRv = CKR_OK;
}

// Must be entered with v_hSession at 0, as both callers ensure: the handle is overwritten, and a
// session still open would be lost without being closed. The result is only returned, not made
// pending, so the caller decides whether it is handled.
CK_RV HwSlotPKCS11::openSession()
{
    CK_RV rv = pkcs11Controll->C_OpenSession(moduleNumber, pkcs11SlotId, readWriteSession, &v_hSession);
    if (rv == CKR_TOKEN_WRITE_PROTECTED)
        rv = pkcs11Controll->C_OpenSession(moduleNumber, pkcs11SlotId, readOnlySession, &v_hSession);
    // A failed call may leave anything in the handle, and any value other than 0 would count as
    // connected.
    if (rv != CKR_OK)
        v_hSession = 0;
    return rv;
}

// Replaces the session after a session error and does nothing but trace for other values. It calls
// the controller directly, bypassing callModule, so a failure in here cannot start another
// reaction.
void HwSlotPKCS11::errorReaktion(CK_RV rv)
{
    CwlThInvocation inv("HwSlotPKCS11::errorReaktion");
    traceCkRv(&inv, "try to handle error", rv);
    if (!needsNewSession(rv))
        return;
    traceMessage(&inv, "-----------NEED ERROR REACTION BEGIN --------------");
    if (pkcs11Controll == nullptr) {
        traceMessage(&inv, "pkcs11Controll == NULL");
        return;
    }
    traceMessage(&inv, "ERROR -> : reset card / reconnect card");
    traceMessage(&inv, "closing session and try to open new session");
    // With this event, true announces a lost connection and false a working one.
    log(LG_HWS_CARD_CONNECTION, true);
    ++cardChangeCounter;
    if (v_hSession != 0) {
        // The result is ignored because the session may already be gone in the module; the handle
        // is given up either way.
        pkcs11Controll->C_CloseSession(moduleNumber, v_hSession);
        v_hSession = 0;
    } else {
        traceMessage(&inv, "v_hSession == 0");
    }
    // The calls of the reaction feed no pending value: there is no nested reaction.
    if (openSession() != CKR_OK) {
        traceMessage(&inv, "reconnect card failed");
    } else {
        traceMessage(&inv, "reconnect card success");
        log(LG_HWS_CARD_CONNECTION, false);
    }
    traceMessage(&inv, "-----------NEED ERROR REACTION END   --------------");
}

// Reading the error does not clear it, so repeated calls give the same answer until clearError or
// a newer failure.
bool HwSlotPKCS11::getPkcs11Error(unsigned long& rv)
{
    rv = lastError;
    return lastError != CKR_OK;
}

void HwSlotPKCS11::clearError()
{
    lastError = CKR_OK;
}

// --- Connection and presence ---

bool HwSlotPKCS11::cardConnect()
{
    CwlThInvocation inv("HwSlotPKCS11::cardConnect");
    if (pkcs11Controll == nullptr) {
        log(LG_HWS_CARD_CONNECTION, true);
        traceMessage(&inv, "pkcs11Controll == NULL");
        return false;
    }
    // Presence is checked even when a session is open, since the token may have been pulled since
    // then. The cardDisconnect that follows drops the stale session, and it counts a card change
    // on each attempt without a token.
    if (!isCardPresent()) {
        traceMessage(&inv, "no card");
        cardDisconnect();
        return false;
    }
    if (v_hSession != 0) {
        log(LG_HWS_CARD_CONNECTION, false);
        traceMessage(&inv, "success");
        return true;
    }

    ++cardChangeCounter;
    const CK_RV rv = openSession();
    if (rv != CKR_OK) {
        // Made pending here because openSession leaves that to its caller. A session error then
        // leads to a second attempt inside errorReaktion, while rv keeps the value of the first.
        pendingRv = rv;
        traceMessage(&inv, "failed");
    } else {
        log(LG_HWS_CARD_CONNECTION, false);
        traceMessage(&inv, "success");
    }
    handlePendingError();
    return rv == CKR_OK;
}

void HwSlotPKCS11::cardDisconnect()
{
    CwlThInvocation inv("HwSlotPKCS11::cardDisconnect");
    log(LG_HWS_CARD_CONNECTION, true);
    // Counted before the checks below, so a disconnect without a controller or without a session
    // counts as well.
    ++cardChangeCounter;
    if (pkcs11Controll == nullptr) {
        traceMessage(&inv, "pkcs11Controll == NULL");
        return;
    }
    if (v_hSession == 0) {
        traceMessage(&inv, "v_hSession == 0");
        return;
    }
    const CK_RV rv = pkcs11Controll->C_CloseSession(moduleNumber, v_hSession);
    if (rv != CKR_OK)
        pendingRv = rv;
    // Zeroed even when closing failed, and before the error is handled, so that a reaction does
    // not close the same handle again.
    v_hSession = 0;
    traceMessage(&inv, rv != CKR_OK ? "failed" : "success");
    handlePendingError();
}

bool HwSlotPKCS11::isCardPresent()
{
    CwlThInvocation inv("HwSlotPKCS11::isCardPresent");
    if (pkcs11Controll == nullptr) {
        log(LG_HWS_CARD_PRESENCE, true);
        traceMessage(&inv, "pkcs11Controll == NULL");
        return false;
    }
    CK_SLOT_INFO info = {};
    const CK_RV rv = pkcs11Controll->C_GetSlotInfo(moduleNumber, pkcs11SlotId, &info);
    if (rv != CKR_OK)
        pendingRv = rv;
    // Success with the flag clear is an empty slot, not an error: pendingRv stays CKR_OK and
    // handlePendingError below has nothing to do. Only a failed query can reach the error
    // reaction.
    if (rv == CKR_OK && (info.flags & CKF_TOKEN_PRESENT) != 0) {
        log(LG_HWS_CARD_PRESENCE, false);
        traceMessage(&inv, "CKF_TOKEN_PRESENT");
        return true;
    }
    if (rv == CKR_OK)
        traceMessage(&inv, "NOT CKF_TOKEN_PRESENT");
    log(LG_HWS_CARD_PRESENCE, true);
    handlePendingError();
    return false;
}

bool HwSlotPKCS11::isCardPresent(ByteBuffer&)
{
    return false;
}

// --- Reader set-up ---

bool HwSlotPKCS11::initReader()
{
    CwlThInvocation inv("HwSlotPKCS11::initReader");
    if (pkcs11Controll == nullptr) {
        traceMessage(&inv, "pkcs11Controll == NULL");
        return false;
    }
    int kind = 0;
    // The kind itself is not used; the call only serves to stop the set-up when the controller
    // cannot give one for this module number.
    if (!pkcs11Controll->getModuleKind(moduleNumber, kind))
        return false;
    // Both filters start at the strict setting, which holds if getSlotFilter writes nothing, as
    // its result is not checked.
    bool onlyRemoveAbleDevices = true;
    bool onlyHwSlots = true;
    pkcs11Controll->getSlotFilter(moduleNumber, onlyRemoveAbleDevices, onlyHwSlots);
    traceMessage(&inv, "onlyRemoveAbleDevices: %s", onlyRemoveAbleDevices ? "true" : "false");

    CK_SLOT_INFO info = {};
    // Called on the controller directly, so a failure here rejects the slot without becoming the
    // last error or starting a reaction.
    if (pkcs11Controll->C_GetSlotInfo(moduleNumber, pkcs11SlotId, &info) != CKR_OK)
        return false;
    // The flag matters only when its filter is on: a fixed device is refused with
    // onlyRemoveAbleDevices true and accepted with it false. The hardware flag below follows the
    // same pattern, and a slot must pass both tests.
    if ((info.flags & CKF_REMOVABLE_DEVICE) == 0) {
        if (onlyRemoveAbleDevices) {
            traceMessage(&inv, "CKF_REMOVABLE_DEVICE not set");
            return false;
        }
        traceMessage(&inv, "CKF_REMOVABLE_DEVICE not set ACCEPTED");
    }
    if ((info.flags & CKF_HW_SLOT) == 0) {
        if (onlyHwSlots) {
            traceMessage(&inv, "CKF_HW_SLOT not set");
            return false;
        }
        traceMessage(&inv, "CKF_HW_SLOT not set ACCEPTED");
    }

    if (inv.isActive()) {
        UniString dump;
        dump.setHexDump(info.slotDescription, static_cast<int>(sizeof info.slotDescription), true);
        traceMessage(&inv, "%s", dump.c_str());
    }
    displayName = descriptionName(info.slotDescription);

    // Reset first, so that running the set-up again for another token does not keep the old
    // key-pad flag.
    hasKeyPad = false;
    hasDisplay = false;
    CK_TOKEN_INFO token = {};
    CK_RV rv = CKR_OK;
    // A failed query, for example on an empty slot, does not reject the reader: hasKeyPad just
    // stays false. This call goes through callModule, so its failure does become the last error.
    if (pkcs11GetTokenInfo(token, rv) && rv == CKR_OK && (token.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0 &&
        (token.flags & CKF_LOGIN_REQUIRED) == 0) {
        hasKeyPad = true;
        traceMessage(&inv, "found key pad");
    }
    return true;
}

// Does nothing, so an open session stays open; cardDisconnect is what closes it.
bool HwSlotPKCS11::closeReader()
{
    return false;
}

bool HwSlotPKCS11::reconnect()
{
    return false;
}

bool HwSlotPKCS11::setCtApiParam(const HWSlotParam&)
{
    return true;
}

// --- Operations without effect here ---

bool HwSlotPKCS11::sendBytesToCard(const ByteBuffer&, ByteBuffer&)
{
    return false;
}

bool HwSlotPKCS11::sendBytesToReader(const ByteBuffer&, ByteBuffer&, bool)
{
    return false;
}

bool HwSlotPKCS11::getSlotType(int& protocolKind)
{
    protocolKind = pkcs11ProtocolKind;
    return true;
}

void HwSlotPKCS11::reservedHook(DWORD) {}

bool HwSlotPKCS11::reservedQuery1(DWORD)
{
    return false;
}

bool HwSlotPKCS11::reservedQuery2(DWORD)
{
    return false;
}

bool HwSlotPKCS11::getCardTypeAndName(DWORD& type, UniString& name)
{
    type = pkcs11CardType;
    name = pkcs11CardTypeName;
    return true;
}

bool HwSlotPKCS11::getCardType(DWORD& type)
{
    type = pkcs11CardType;
    return true;
}

// --- Cryptoki operations ---

template <class Call>
bool HwSlotPKCS11::callModule(CK_RV& rv, Call call)
{
    if (pkcs11Controll == nullptr) {
        // rv is left untouched on this path, so callers must test the returned bool before they
        // trust rv.
        log(LG_HWS_CARD_CONNECTION, true);
        return false;
    }
    // The call is not repeated after a reaction. When the module answers
    // CKR_SESSION_HANDLE_INVALID, the caller gets that value although a new session may be open by
    // then, and must log in or start its operation again as needed.
    rv = call(*pkcs11Controll);
    pendingRv = rv;
    handlePendingError();
    return true;
}

bool HwSlotPKCS11::pkcs11GetTokenInfo(CK_TOKEN_INFO& info, CK_RV& rv)
{
    // Works on the slot id and needs no session, which lets initReader call it before cardConnect.
    return callModule(rv, [&](Pkcs11Controll& c) { return c.C_GetTokenInfo(moduleNumber, pkcs11SlotId, &info); });
}

bool HwSlotPKCS11::pkcs11Login(CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) { return c.C_Login(moduleNumber, v_hSession, userType, pin, pinLength); });
}

bool HwSlotPKCS11::pkcs11Logout(CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) { return c.C_Logout(moduleNumber, v_hSession); });
}

bool HwSlotPKCS11::pkcs11SetPin(CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                                CK_ULONG newLength, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) {
        return c.C_SetPIN(moduleNumber, v_hSession, oldPin, oldLength, newPin, newLength);
    });
}

bool HwSlotPKCS11::pkcs11SignInit(CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) { return c.C_SignInit(moduleNumber, v_hSession, mechanism, key); });
}

// signatureLength goes in as the room in signature and comes back as the length used.
// CKR_BUFFER_TOO_SMALL is recorded as the last error like any other failure, but starts no
// reaction.
bool HwSlotPKCS11::pkcs11Sign(CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                              CK_ULONG_PTR signatureLength, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) {
        return c.C_Sign(moduleNumber, v_hSession, data, dataLength, signature, signatureLength);
    });
}

bool HwSlotPKCS11::pkcs11DecryptInit(CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv)
{
    return callModule(rv,
                      [&](Pkcs11Controll& c) { return c.C_DecryptInit(moduleNumber, v_hSession, mechanism, key); });
}

bool HwSlotPKCS11::pkcs11Decrypt(CK_BYTE_PTR encrypted, CK_ULONG encryptedLength, CK_BYTE_PTR data,
                                 CK_ULONG_PTR dataLength, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) {
        return c.C_Decrypt(moduleNumber, v_hSession, encrypted, encryptedLength, data, dataLength);
    });
}

bool HwSlotPKCS11::pkcs11GetAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                                           CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) {
        return c.C_GetAttributeValue(moduleNumber, v_hSession, object, attributes, count);
    });
}

bool HwSlotPKCS11::pkcs11FindObjectsInit(CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_RV& rv)
{
    return callModule(rv,
                      [&](Pkcs11Controll& c) { return c.C_FindObjectsInit(moduleNumber, v_hSession, attributes, count); });
}

// found may come back smaller than maxCount; 0 together with CKR_OK means the search is exhausted.
bool HwSlotPKCS11::pkcs11FindObjects(CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR found, CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) {
        return c.C_FindObjects(moduleNumber, v_hSession, objects, maxCount, found);
    });
}

bool HwSlotPKCS11::pkcs11FindObjectsFinal(CK_RV& rv)
{
    return callModule(rv, [&](Pkcs11Controll& c) { return c.C_FindObjectsFinal(moduleNumber, v_hSession); });
}

// --- Object search ---

namespace {

bool searchListFits(const Pkcs11AttributeList& list)
{
    // Protects the fixed arrays of getObjectInit and getObjectNext, which toTemplate fills without
    // being told their size: 1 to 100 attributes pass, 0 and 101 are refused.
    const int n = list.count();
    return n >= 1 && n <= HwSlotPKCS11::maxSearchAttributes;
}

} // namespace

// Needs an array with room for list.count() entries. For a value of 1200 bytes, the first call
// reports the length 1200, fromTemplate makes the room, and the second call fills it.
bool HwSlotPKCS11::readValues(CwlInvocation* scope, CK_OBJECT_HANDLE object, Pkcs11AttributeList& list,
                              CK_ATTRIBUTE* array)
{
    CK_ULONG count = 0;
    CK_RV rv = CKR_OK;
    list.toTemplate(array, count);
    if (!pkcs11GetAttributeValue(object, array, count, rv) || rv != CKR_OK)
        return false;
    // The module has reported the lengths: make room and read the values.
    if (!list.fromTemplate(array, count)) {
        traceMessage(scope, "ulValueLen invalid");
        return false;
    }
    // The template is built again because the first one does not yet describe the room just made.
    list.toTemplate(array, count);
    return pkcs11GetAttributeValue(object, array, count, rv) && rv == CKR_OK;
}

bool HwSlotPKCS11::getObjectInit(Pkcs11AttributeList& search)
{
    CwlThInvocation inv("HwSlotPKCS11::getObjectInit");
    if (!searchListFits(search))
        return false;
    CK_ATTRIBUTE array[maxSearchAttributes];
    CK_ULONG count = 0;
    search.toTemplate(array, count);
    CK_RV rv = CKR_OK;
    // On failure no search is running, so the caller has nothing to end.
    if (!pkcs11FindObjectsInit(array, count, rv) || rv != CKR_OK)
        return false;
    traceMessage(&inv, "------Try To Find Object");
    traceTemplate(&inv, array, count);
    return true;
}

bool HwSlotPKCS11::getObjectNext(CK_OBJECT_HANDLE& object, Pkcs11AttributeList& list)
{
    CwlThInvocation inv("HwSlotPKCS11::getObjectNext");
    if (!searchListFits(list))
        return false;
    // Zeroed first so that the caller can tell two failures apart: 0 means no object was
    // delivered, another value means one was found but its attributes could not be read.
    object = 0;
    CK_ULONG found = 0;
    CK_RV rv = CKR_OK;
    // One handle is fetched per call, so the module keeps the position in the search between
    // calls. PKCS#11 allows attributes to be read while the search is active.
    if (!pkcs11FindObjects(&object, 1, &found, rv) || rv != CKR_OK || found != 1)
        return false;
    CK_ATTRIBUTE array[maxSearchAttributes];
    if (!readValues(&inv, object, list, array))
        return false;
    traceMessage(&inv, "------Found Object");
    traceTemplate(&inv, array, static_cast<CK_ULONG>(list.count()));
    return true;
}

bool HwSlotPKCS11::getObjectEnd()
{
    CwlThInvocation inv("HwSlotPKCS11::getObjectEnd");
    CK_RV rv = CKR_OK;
    // The result is not passed on, though callModule still records a failure. Without this call,
    // the session's next search would be refused with CKR_OPERATION_ACTIVE.
    pkcs11FindObjectsFinal(rv);
    return true;
}

bool HwSlotPKCS11::getObjectValue(CK_OBJECT_HANDLE object, Pkcs11AttributeList& list)
{
    CwlThInvocation inv("HwSlotPKCS11::getObjectValue");
    if (object == 0)
        return false;
    // Sized to the list, so the limit of 100 attributes does not apply here; readObjectAttributes
    // relies on that for its joined list.
    std::vector<CK_ATTRIBUTE> array(static_cast<std::size_t>(list.count()));
    if (!readValues(&inv, object, list, array.data()))
        return false;
    traceTemplate(&inv, array.data(), static_cast<CK_ULONG>(array.size()));
    return true;
}

bool HwSlotPKCS11::readObjectAttributes(CK_OBJECT_HANDLE object, const Pkcs11AttributeList& prefix,
                                        Pkcs11AttributeList& values)
{
    // Works on a joined copy, so prefix is never changed and values only on success. With 1 prefix
    // attribute and 2 values, the copy has 3 entries and the values part begins at position 1.
    Pkcs11AttributeList both(prefix);
    both.appendCopy(values);
    const int prefixCount = prefix.count();
    if (!getObjectValue(object, both) || both.count() != prefixCount + values.count())
        return false;
    values = both.at(prefixCount);
    return true;
}

bool HwSlotPKCS11::getObjectByIndex(int position, Pkcs11AttributeList& search, Pkcs11AttributeList& values)
{
    // The position is tested first, so a negative one returns before a search has started.
    if (position < 0 || !getObjectInit(search))
        return false;
    for (int i = 0;; ++i) {
        CK_OBJECT_HANDLE object = 0;
        // search serves as the criteria and then as the place for each found object's attributes.
        // A failed read ends the loop just as the end of the matches does. If a reaction replaced
        // the session, the new one has no active search and the loop ends here too.
        if (!getObjectNext(object, search)) {
            getObjectEnd();
            return false;
        }
        // Position 2 is reached on the third object, after those counted as 0 and 1 have been
        // fetched and passed over.
        if (i == position) {
            // The result is kept in a variable so that the search can be ended whether or not the
            // read succeeded.
            const bool read = readObjectAttributes(object, search, values);
            getObjectEnd();
            return read;
        }
    }
}
