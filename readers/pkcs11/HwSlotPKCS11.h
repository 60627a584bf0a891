// HwSlotPKCS11: one slot of a PKCS#11 module as a card reader (slot kind PKCS11).
//
// The token in the slot plays the card: "card present" means the module reports a token,
// "connected" means the slot holds an open session to it. The slot sends no APDUs; the PKCS#11
// card classes reach the token through the slot handler's PKCS#11 forwarders, which call the
// Cryptoki operations below, and through the object search:
//
//     HwSlotPKCS11 slot(2, moduleNumber, pkcs11SlotId, HWSlotParam(-1, modulePath, 0), &controll);
//     if (slot.initReader() && slot.cardConnect()) {   // removable hardware slot; open session
//         CK_RV rv = CKR_OK;
//         slot.pkcs11Login(CKU_USER, pin.data(), pin.size(), rv);
//         Pkcs11AttributeList search;
//         search.setULong(CKO_CERTIFICATE);
//         Pkcs11AttributeList values;
//         values.type = CKA_VALUE;
//         slot.getObjectByIndex(0, search, values);
//     }
//
// Every Cryptoki operation answers whether the module was called (false only without a
// controller); the module's return value goes to the caller's `rv`. A value other than CKR_OK
// becomes the slot's last PKCS#11 error (getPkcs11Error, until clearError) and drives the error
// reaction: a session error (closed, count, invalid handle, parallel, exists) closes the session
// and opens a new one, counting a card change and announcing the lost and the regained
// connection (LG_HWS_CARD_CONNECTION). The caller still receives the module's value.
//
// No lock of its own: the slot handler calls it under its slot lock. The controller is not
// owned; the slot handler keeps it alive for as long as the slot lives.
#pragma once

#include "readers/HwSlotInterface.h"
#include "readers/pkcs11/Cryptoki.h"
#include "readers/pkcs11/Pkcs11AttributeList.h"

class CwlInvocation;
class Pkcs11Controll;

class HwSlotPKCS11 : public HwSlotInterface {
public:
    // The most attributes a search template may have (getObjectInit, getObjectNext).
    static constexpr int maxSearchAttributes = 100;

    // One certificate and key pair of the token, as the PKCS#11 card classes enumerate them:
    // the key object's position among the token's key objects, the key and certificate
    // handles, and the CKA_ID they share.
    struct CertKeyInfo {
        int position = 0;
        CK_OBJECT_HANDLE hKey = 0;
        CK_OBJECT_HANDLE hCert = 0;
        ByteBuffer keyId;
    };

    // No module call. The record is copied with kind PKCS11 and port 0; the card change counter
    // starts at 1. The controller may be null (every operation then fails).
    HwSlotPKCS11(int slotId, int moduleNumber, CK_SLOT_ID pkcs11SlotId, const HWSlotParam& param,
                 Pkcs11Controll* controll);
    // Base clean-up only: an open session is left to the module (C_Finalize ends it).
    ~HwSlotPKCS11() override;

    bool asPKCS11(HwSlotPKCS11** out) override;
    // A session is open.
    bool isConnected() override;
    // Opens a read/write session, or a read-only one on a write-protected token; true at once
    // when a session is open already. False without a token.
    bool cardConnect() override;
    // Closes the session; counts a card change.
    void cardDisconnect() override;
    // Nothing is sent: false.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    bool sendBytesToReader(const ByteBuffer& command, ByteBuffer& response, bool acceptOtherSource) override;
    // 3.
    bool getSlotType(int& protocolKind) override;
    // A token has no ATR: false.
    bool isCardPresent(ByteBuffer& atr) override;
    // The module reports a token in the slot (C_GetSlotInfo, CKF_TOKEN_PRESENT).
    bool isCardPresent() override;
    void reservedHook(DWORD value) override;
    // The last PKCS#11 error; true when it is not CKR_OK.
    bool getPkcs11Error(unsigned long& rv) override;
    void clearError() override;
    // Accepts the slot when the module's slot filters allow it (removable device, hardware
    // slot), names the reader by the slot description and sets the key-pad flag for a token with
    // a protected authentication path that requires no login.
    bool initReader() override;
    bool closeReader() override;
    bool reconnect() override;
    // True; nothing is stored.
    bool setCtApiParam(const HWSlotParam& param) override;
    bool reservedQuery1(DWORD value) override;
    bool reservedQuery2(DWORD value) override;
    // The token is not recognised by an ATR: type 0x10000000, "CARD_TYP_PKCS11".
    bool getCardTypeAndName(DWORD& type, UniString& name) override;
    bool getCardType(DWORD& type) override;

    int getModuleId() const { return moduleNumber; }
    CK_SLOT_ID getPkcs11SlotId() const { return pkcs11SlotId; }

    // The Cryptoki operations, on the slot's PKCS#11 slot id or its session.
    bool pkcs11GetTokenInfo(CK_TOKEN_INFO& info, CK_RV& rv);
    // The PIN is never traced.
    bool pkcs11Login(CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_RV& rv);
    bool pkcs11Logout(CK_RV& rv);
    // The PINs are never traced.
    bool pkcs11SetPin(CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin, CK_ULONG newLength,
                      CK_RV& rv);
    bool pkcs11SignInit(CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv);
    bool pkcs11Sign(CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength,
                    CK_RV& rv);
    bool pkcs11DecryptInit(CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key, CK_RV& rv);
    bool pkcs11Decrypt(CK_BYTE_PTR encrypted, CK_ULONG encryptedLength, CK_BYTE_PTR data, CK_ULONG_PTR dataLength,
                       CK_RV& rv);
    bool pkcs11GetAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_RV& rv);
    bool pkcs11FindObjectsInit(CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_RV& rv);
    bool pkcs11FindObjects(CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR found, CK_RV& rv);
    bool pkcs11FindObjectsFinal(CK_RV& rv);

    // The object search. A search runs getObjectInit, any number of getObjectNext and
    // getObjectEnd; one that stops early must still end with getObjectEnd.
    //
    // Starts a search for objects matching the list (1 to maxSearchAttributes attributes).
    bool getObjectInit(Pkcs11AttributeList& search);
    // The next object: its handle (0 when there is none) and, in the list, its values of the
    // list's attributes (1 to maxSearchAttributes). False when no object is left.
    bool getObjectNext(CK_OBJECT_HANDLE& object, Pkcs11AttributeList& list);
    // Ends the search; always true.
    bool getObjectEnd();
    // Reads the object's values of the list's attributes into the list. False for handle 0.
    bool getObjectValue(CK_OBJECT_HANDLE object, Pkcs11AttributeList& list);
    // Reads the attributes of prefix and values together and then takes the values part into
    // `values`; on failure `values` is unchanged.
    bool readObjectAttributes(CK_OBJECT_HANDLE object, const Pkcs11AttributeList& prefix,
                              Pkcs11AttributeList& values);
    // Reads `values` of the object at this position (from 0) among those matching `search`, and
    // ends the search in every case once it started.
    bool getObjectByIndex(int position, Pkcs11AttributeList& search, Pkcs11AttributeList& values);

private:
    // Without a controller: the connection is gone, false. Otherwise runs the call on the
    // controller, writes its value to rv, handles it as the pending value and answers true.
    template <class Call>
    bool callModule(CK_RV& rv, Call call);
    // After a module call: a pending return value other than CKR_OK becomes the last error and
    // runs the error reaction.
    void handlePendingError();
    void errorReaktion(CK_RV rv);
    // C_OpenSession with a read/write serial session, on CKR_TOKEN_WRITE_PROTECTED once more
    // read-only. Writes the handle (0 on failure).
    CK_RV openSession();
    // The two-pass read: the lengths, then the values of the template's attributes.
    bool readValues(CwlInvocation* scope, CK_OBJECT_HANDLE object, Pkcs11AttributeList& list, CK_ATTRIBUTE* array);

    int moduleNumber;
    CK_SLOT_ID pkcs11SlotId;
    CK_RV pendingRv = CKR_OK;
    CK_RV lastError = CKR_OK;
    Pkcs11Controll* pkcs11Controll;
    CK_SESSION_HANDLE v_hSession = 0;
};
