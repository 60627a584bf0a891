// CardP11FindCertAndKeys: the base of the cards served by a PKCS#11 module (CardPKCS11Mod,
// CardZkaP11Mod). Such a card sends no APDU: every operation is Cryptoki calls through the
// slot handler's PKCS#11 forwarders on the session of the token's reader slot (HwSlotPKCS11).
//
// One card object stands for one key object of the token. The card-type entry's modifier (copied
// into the module's certKeyNum by setToMod) is the key object's position among the RSA key
// objects that can verify (every RSA key object for module kind 10), in the order the module
// returns them; the key is paired with the certificate that carries the same CKA_ID:
//
//     CardPKCS11 card(&handler, CardTypeEntry{0x10003000, 1, 0});
//     card.setHwSlotId(slotId);                  // a connected PKCS#11 reader slot
//     card.initCard();                           // pairs key 1 with its certificate
//     card.sign(SecretUniString(pin), digestInfo, signature);
//
// The private key for signing or deciphering is found anew at each use by that CKA_ID.
//
// This class keeps the pairing and the operations both card classes share; the login state
// belongs to them and is handed to the shared PIN helpers. PIN bytes go to the module from a
// wiping buffer that is zeroed right after the call, and no PIN reaches a trace.
//
// Status flags (through log, clear false): 0x1000 a token query succeeded, 0x40000 PIN accepted
// or changed, 0x20000 wrong PIN, 0x10000 PIN blocked, 0x800000 any other failure.
#pragma once

#include "cards/model/DefSmardCardWithSignMod.h"
#include "foundation/core/ObjList.h"
#include "readers/pkcs11/Cryptoki.h"
#include "readers/pkcs11/HwSlotPKCS11.h"
#include "readers/pkcs11/Pkcs11AttributeList.h"

#include <vector>

class CwlInvocation;

class CardP11FindCertAndKeys : public DefSmardCardWithSignMod {
public:
    // The module kind taken when the slot handler cannot tell it (PKCS11_MODULE_ID_UNKNOWN).
    static constexpr int unknownModuleKind = 2;
    // The module kind whose key search leaves out the CKA_VERIFY criterion (any RSA key object
    // pairs).
    static constexpr int moduleKindWithoutVerify = 10;

    // The module kind is read through the handler (2: not available, as before a slot id is set).
    explicit CardP11FindCertAndKeys(HWSlotHandler* slotHandler);
    ~CardP11FindCertAndKeys() override;

    // The CKA_ID of an RSA key object; true when it is not empty.
    bool getKeyObjectId(CK_OBJECT_HANDLE key, ByteBuffer& id);
    // The first X.509 certificate with the key object's CKA_ID; true when one was found.
    bool findCertByKeyObject(CK_OBJECT_HANDLE key, CK_OBJECT_HANDLE& cert, ByteBuffer& id);
    // The pairing: the key object at `position` of the key search (label: its CKA_LABEL, or any
    // when empty) with its certificate. The criterion (type and flag) is added to the search only
    // for CKA_VERIFY on a module of a kind other than 10. True when both handles were found.
    bool findCertAndKeyObjectByKey(int position, const UniString& label, CK_ATTRIBUTE_TYPE criterionType,
                                   bool criterionFlag, CK_OBJECT_HANDLE& key, CK_OBJECT_HANDLE& cert,
                                   ByteBuffer& id);
    // The pairing with the criterion CKA_VERIFY = true.
    bool findCertAndKeyObject(int position, const UniString& label, CK_OBJECT_HANDLE& key, CK_OBJECT_HANDLE& cert,
                              ByteBuffer& id);
    // Every pair of the token (position below 0) or the one at `position`, in search order;
    // true when the list is not empty.
    bool listCertKeyPairs(int position, const UniString& label, ObjList<HwSlotPKCS11::CertKeyInfo>& pairs);
    // Pairs the module's position anew, among the key objects with this label; on failure the
    // current pair stays.
    bool selectKeyByName(const UniString& label) override;

    // The token label without its trailing bytes at or below 0x20 (UTF-8), else "Pkcs11Card"
    // when the token information cannot be read.
    UniString getCardName() override;
    // Global false, reference -1: the token keeps its own PIN.
    void getPinReference(bool& global, int& reference) override;
    // Nothing to select: true.
    bool selectSecureVerifyDirectory() override;
    bool cardCapability2() override;

    // The paired objects (0 when none) and the key id.
    CK_OBJECT_HANDLE getKeyHandle() const { return hKey; }
    CK_OBJECT_HANDLE getCertHandle() const { return hCert; }
    const ByteBuffer& getKeyId() const { return keyId; }
    int getModuleKind() const { return moduleKind; }

protected:
    // The slot handler's module kind of the slot, 2 when not available.
    int readModuleKind();

    // Whether the forwarder ran and the module answered CKR_OK.
    bool readTokenInfo(CK_TOKEN_INFO& info);
    // The module record of a card type: reset, the entry's modifier as certKeyNum, usable, the
    // card id given, the token's name (also when a probe fills it).
    bool fillModule(SignMod* module, const CardTypeEntry& type, DWORD cardId);

    // C_Login as the user with the PIN's bytes (UTF-8, the text's own count). An empty PIN goes
    // as a null pointer when emptyAsNull, else as a pointer with length 0. A card logged in
    // before is logged out first. Reports 0x40000, 0x20000, 0x10000 or 0x800000.
    bool loginUser(const SecretUniString& pin, bool emptyAsNull, bool logoutAfterwards, bool& loggedIn);
    // C_Logout (its answer is not examined); loggedIn := false.
    void logoutUser(bool& loggedIn);
    // The PIN change of both card classes: the lengths against getPinLengthRange, C_SetPIN,
    // and after CKR_SESSION_READ_ONLY a second C_SetPIN logged in with the old PIN through
    // verify. Every way out of the second attempt ends logged out.
    bool changePinWithLogin(CwlInvocation* scope, const SecretUniString& oldPin, const SecretUniString& newPin,
                            bool& loggedIn);
    // The PIN state from the token flags: 0 locked, 1 final try, -1 unknown; 0x1000.
    bool readPinTries(CwlInvocation* scope, int& remaining);
    // CKF_USER_PIN_TO_BE_CHANGED of the token; 0x1000.
    bool readPinMustChange(CwlInvocation* scope, bool& mustInit);

    // {CKA_KEY_TYPE = CKK_RSA, usage = CK_TRUE, CKA_ID = key id}: the private key for signing
    // (CKA_SIGN) or deciphering (CKA_DECRYPT).
    Pkcs11AttributeList privateKeyTemplate(CK_ATTRIBUTE_TYPE usage) const;
    // {CKA_CLASS = CKO_CERTIFICATE, CKA_CERTIFICATE_TYPE = CKC_X_509, CKA_ID = id}.
    static Pkcs11AttributeList certificateTemplate(const ByteBuffer& id);
    // The key search: {CKA_KEY_TYPE = CKK_RSA}, the criterion when given, the label when not
    // empty.
    static Pkcs11AttributeList keySearchTemplate(const UniString& label, bool withCriterion,
                                                 CK_ATTRIBUTE_TYPE criterionType, bool criterionFlag);
    // Every handle the search delivers, in order (false when it could not start).
    bool collectHandles(Pkcs11AttributeList& search, std::vector<CK_OBJECT_HANDLE>& handles);
    // The first object of the search, 0 when none; the search is ended.
    CK_OBJECT_HANDLE findFirst(Pkcs11AttributeList& search);
    // The first private key of the key id with this usage (CKA_SIGN or CKA_DECRYPT,
    // privateKeyTemplate), its operation started with CKM_RSA_PKCS (C_SignInit or
    // C_DecryptInit); 0 when there is none ("hKey == 0") or the module refused the start.
    CK_OBJECT_HANDLE startWithFirstKey(CwlInvocation* scope, CK_ATTRIBUTE_TYPE usage);
    // The failure of a signature or decipherment: 0x800000, the output emptied, and a logout when
    // the operation logged in itself (`mark`) or the card is logged in; false.
    bool failKeyOperation(ByteBuffer& out, bool mark, bool& loggedIn);
    // "Signatur :" and the signature as a hex dump with its printable characters.
    static void traceSignature(CwlInvocation* scope, const ByteBuffer& signature);

    // The largest signature the card takes from the module, and the decipher buffer.
    static constexpr CK_ULONG signatureBufferSize = 1024;
    static constexpr CK_ULONG decipherBufferSize = 256;

    CK_OBJECT_HANDLE hKey = 0;
    CK_OBJECT_HANDLE hCert = 0;
    ByteBuffer keyId;
    int moduleKind = unknownModuleKind;
};
