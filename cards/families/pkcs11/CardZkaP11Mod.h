// CardZkaP11Mod: a ZKA banking signature card reached through a PKCS#11 module (the concrete
// class is CardZkaP11, card id 0x10002000). It shares the pairing, the templates and the status
// flags of CardP11FindCertAndKeys and differs from CardPKCS11Mod in:
// - initCard pairs without the decipher test; the card cannot decipher (couldDecipher and both
//   decipher forms stay those of the generic signature card and fail);
// - verify hands the PIN always as a pointer, an empty PIN as a pointer with length 0;
// - readSignCert reads the certificate in the one search that finds it;
// - signI tries every signing key of the key id in turn past CKR_MECHANISM_INVALID, and a
//   signature always ends logged out when the card was logged in;
// - the PIN lengths are 6 to 12 whatever the token says;
// - noPinRequired tells a token with a protected authentication path that needs no login.
#pragma once

#include "cards/families/pkcs11/CardP11FindCertAndKeys.h"

class CardZkaP11Mod : public CardP11FindCertAndKeys {
public:
    explicit CardZkaP11Mod(HWSlotHandler* slotHandler);
    ~CardZkaP11Mod() override;

    bool initCard() override;
    // Logs the user in and stays logged in.
    bool verify(const SecretUniString& pin) override;
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    bool getFbz(int& remaining) override;
    bool readSignCert(ByteBuffer& cert) override;
    // Without PIN on the current login (the flag is not used); ends logged out.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool unused) override;
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    bool mustPinInitialize(bool& mustInit) override;
    // CKF_LOGIN_REQUIRED clear and CKF_PROTECTED_AUTHENTICATION_PATH set; 0x1000, or 0x800000
    // and false when the token information cannot be read.
    bool noPinRequired() override;
    // Logs out (whatever the module answers); true.
    bool selectMaster() override;
    // 6 to 12 when the token information can be read, else 6 to 8 and false.
    bool getPinLengthRange(int& minLength, int& maxLength) override;
    // Card id 0x10002000 always; the entry's modifier is the key position.
    bool setToMod(SignMod* module, const CardTypeEntry& type) override;

    // C_SignInit and C_Sign (CKM_RSA_PKCS) with each private key of the key id that may sign, in
    // the order found, until one signs; a key answering CKR_MECHANISM_INVALID to C_Sign makes
    // way for the next.
    bool signI(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature, bool loginFirst);

    bool isLoggedIn() const { return loggedIn; }

private:
    bool loggedIn = false;
};
