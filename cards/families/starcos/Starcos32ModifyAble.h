// Starcos32ModifyAble: the family base of the STARCOS 3.2 signature cards (family number 12, ATR
// row 28): the signature module 0x0C0000B3 (key number 0 or 1) in the signature application
// D2 76 00 00 66 01, the authentication module 0x0C0000B4 and the encryption module 0x0C0000B5
// (key numbers 0 to 7) in the eSign application (Starcos3ModifyAble.h tells what the two
// STARCOS 3 families share).
//
// Module m of a row: certificate C0 m / C5 m / C2 m, public key 0E m+1 / 0E 11+m / 0E 21+m, key
// 84+m / 86+m / 93+m; PIN 81 (signature) or 01 (global), 6 to 8 digits, and a transport PIN of
// 5 digits under the same reference, both in format-2 blocks.
//
// A VERIFY without data tells the PIN's state: 90 00 or 63 Cx (x tries left) once it is set,
// 69 84 while the transport PIN still stands (initPin then changes it from the transport PIN).
// The signature goes over the whole DigestInfo (SHA-1, RIPEMD-160 and the SHA-2 hashes).
// The security evaluation counter in EF 00 15 of the signature application (record 1, 7B with
// 9F 22) tells the recognition a card's variant.
#pragma once

#include "cards/families/starcos/Starcos3ModifyAble.h"

class Starcos32ModifyAble : public Starcos3ModifyAble {
public:
    static constexpr DWORD familyCode = 0x0C000000;

    ~Starcos32ModifyAble() override;

    // The first PIN initialisation from the transport PIN (isoInitPin); a module without a
    // transport PIN is refused (CERR_I_UNSUPORTED), a transport PIN of a length outside its
    // record before anything is sent.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // VERIFY without data in the signature directory: 69 83 gives 0, 63 Cx gives x.
    bool getFbz(int& remaining) override;
    // True when the PIN's state (isoInitPinMustPinInitialize) is not "initialised".
    bool mustPinInitialize(bool& mustInit) override;
    // VERIFY without data in the signature directory: 90 00 and 63 xx CPIT_INITIALIZED, 69 84
    // CPIT_CMD_C_OLD_NEW_ANY_LENGTH (the transport PIN still stands), any other answer
    // CPIT_UNKNOWN.
    bool isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state) override;
    // Nothing to prepare: true.
    bool isoInitPinPrepare(const SignMod& mod, const CardModPin& pin) override;

    // The security evaluation counter in EF 00 15 of the selected application: the one value
    // byte of 9F 22 inside 7B of the first record, FF read as 0; -1 on failure.
    bool readSecurityEvaluationCounter(int& counter);

protected:
    explicit Starcos32ModifyAble(HWSlotHandler* slotHandler);
};
