// Starcos3XModifyAble: the family base of the STARCOS 3.x signature cards (family number 11,
// ATR row 27): the signature module 0x0B0000B0 (key number 0 or 1) and the authentication and
// encryption modules 0x0B0000B1 and 0x0B0000B2 (key numbers 0 to 7), all in the eSign
// application A0 00 00 01 67 "ESIGN" (Starcos3ModifyAble.h tells what the two STARCOS 3
// families share).
//
// Module m of a row: certificate C0 m / C5 m / C2 m, public key 0E m+1 / 0E 11+m / 0E 21+m, key
// 84+m / 86+m / 93+m; PIN 81 (signature) or 01 (global), 5 to 8 digits in format-2 blocks.
// The signature hashes on the card: MSE SET of the hash (SHA-1 or RIPEMD-160 only) and of the
// key with the hash's descriptor, PSO HASH of the DigestInfo's hash, PSO COMPUTE DIGITAL
// SIGNATURE 00 2A 9E 9A 00. The family reads no retry counter and has no PIN-pad template for
// the PIN initialisation.
#pragma once

#include "cards/families/starcos/Starcos3ModifyAble.h"

class Starcos3XModifyAble : public Starcos3ModifyAble {
public:
    static constexpr DWORD familyCode = 0x0B000000;
    static constexpr DWORD createdCardId = 0x8B000000;

    ~Starcos3XModifyAble() override;

    using AllCards::getSecureInitPinBytes;

    // Refused (false), as TCOS 2 does.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;

protected:
    explicit Starcos3XModifyAble(HWSlotHandler* slotHandler);
};
