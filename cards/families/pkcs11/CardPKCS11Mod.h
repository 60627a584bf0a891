// CardPKCS11Mod: a token behind a PKCS#11 module served as a signature card (the family base of
// the PKCS#11 family; the concrete class is CardPKCS11, the probe CardPkcs11TestMod).
//
// initCard pairs the module's key position with its certificate (CardP11FindCertAndKeys) and
// finds out whether the key pair can decipher. verify logs the user in and leaves the token
// logged in; a signature or decipherment with PIN logs in itself and always ends logged out;
// selectMaster logs out. The PIN change tries C_SetPIN first without a login and, when the
// module answers CKR_SESSION_READ_ONLY, once more logged in with the old PIN.
//
// Every other operation is that of DefSmardCardWithSignMod; those that send APDUs fail, since a
// PKCS#11 slot sends nothing.
#pragma once

#include "cards/families/pkcs11/CardP11FindCertAndKeys.h"

class CardPKCS11Mod : public CardP11FindCertAndKeys {
public:
    // The family code of tokens behind PKCS#11 modules.
    static constexpr DWORD familyCode = 0x10000000;

    explicit CardPKCS11Mod(HWSlotHandler* slotHandler);
    ~CardPKCS11Mod() override;

    // The decipher flag of initCard.
    bool couldDecipher() override;
    // Pairs the module's key position with its certificate; once per card object.
    bool initCard() override;
    // Logs the user in and stays logged in. An empty PIN goes to the module as a null pointer,
    // so that a token with a protected authentication path takes the PIN on its own key pad.
    bool verify(const SecretUniString& pin) override;
    // The lengths against getPinLengthRange, then C_SetPIN (see the file comment).
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // 0 when the user PIN is locked, 1 at its final try, -1 when the token tells no count.
    bool getFbz(int& remaining) override;
    // The DER value of the first certificate with the key id.
    bool readSignCert(ByteBuffer& cert) override;
    // Without PIN: on the current login; logs out afterwards when asked to.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool logoutAfterwards) override;
    // With PIN: logs in, signs, logs out.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // Without PIN: logs in with an empty PIN (the token's key pad) when loginFirst.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool loginFirst) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // Whether the token's user PIN is flagged to be changed (CKF_USER_PIN_TO_BE_CHANGED).
    bool mustPinInitialize(bool& mustInit) override;
    bool isVerifyAbleKl23() override;
    // Logs out (whatever the module answers); true.
    bool selectMaster() override;
    // The token's PIN lengths (low 16 bits each), 5 to 12 when they contradict each other; 6
    // to 8 and false when the token information cannot be read.
    bool getPinLengthRange(int& minLength, int& maxLength) override;
    // The entry's modifier is the key position; card id 0x10001000 or 0x10002000 as given,
    // any other 0x10003000; the name is the card's.
    bool setToMod(SignMod* module, const CardTypeEntry& type) override;

    // Whether the key object is among the RSA key objects that can verify and encrypt.
    bool couldKeyObjectDecipher(CK_OBJECT_HANDLE key, bool& flag);
    // C_Login as the user (see verify); logoutAfterwards ends the login at once.
    bool verifyPin(const SecretUniString& pin, bool logoutAfterwards);
    // C_SignInit and C_Sign (CKM_RSA_PKCS: the token pads the data as PKCS#1 block type 1) with
    // the first private key of the key id that may sign.
    bool signI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature, bool loginFirst,
               bool logoutAfterwards);
    // C_DecryptInit and C_Decrypt (CKM_RSA_PKCS) with the first private key of the key id that
    // may decrypt; 1 to 256 bytes of plain data. The plain data is not traced.
    bool decryptI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain, bool loginFirst);

    bool isLoggedIn() const { return loggedIn; }

private:
    bool decipherFlag = false;
    bool loggedIn = false;
};
