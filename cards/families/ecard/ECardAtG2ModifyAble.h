// ECardAtG2ModifyAble: the family base of the Austrian health-insurance card of generation 2
// (family number 14): the signature module 0x0E0000D0 and the authentication module 0x0E0000D1.
//
// Files:
//   DF D0 40 00 00 17 00 12 01   signature application: EF C0 00 (certificate), PIN 81
//   DF D0 40 00 00 17 00 13 01   authentication application: EF 2F 01 (certificate), PIN 01
//   EF 2F 02 of the MF           the card's serial number (UID 0E 00 and its content)
//
// PINs travel as ISO 9564 format 2 blocks. VERIFY without data reports a PIN's state: 63 Cx
// (initialised, x tries left), 69 83 (blocked), 69 84 (still in its transport state: the first
// PIN is set from the transport PIN). The signature is SHA-1 only, hashed outside the card:
// MSE SET 00 22 41 B6 0A 84 03 80 keyId keyVersion 89 03 13 35 10, PSO HASH with the hash in
// tag 90, PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A 00. The modules cannot decipher.
//
// Status bits: 0x1000 on success, 0x800000 after any more precise bit whenever an operation
// fails. Every operation traces in the scope "ECardAtG2ModifyAble::<operation>".
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class ECardAtG2ModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 30) and the card ids of its modules.
    static constexpr DWORD familyCode = 0x0E000000;
    static constexpr DWORD signatureCardId = 0x0E0000D0;
    static constexpr DWORD authenticationCardId = 0x0E0000D1;

    ~ECardAtG2ModifyAble() override;

    // The ISO protocol form: getProtocollType once per connection, T=0 when it fails.
    bool initCard() override;
    // The retry counter of the module's PIN by VERIFY without data in the signature directory
    // (69 83: 0, 63 Cx: x); -1 and false for any other answer.
    bool getFbz(int& remaining) override;
    // Whether the PIN still waits for its first initialisation: isoInitPinMustPinInitialize with
    // the card's module; true unless that failed or found the state CPIT_INITIALIZED. The result
    // is that of the query.
    bool mustPinInitialize(bool& mustInit) override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 0E 00 followed by EF 2F 02 of the MF. False without a report when it cannot be read.
    bool readUID(ByteBuffer& uid) override;
    // The modules 0x0E0000D0 and 0x0E0000D1 (certKeyNum: the entry's modifier); any other id
    // leaves the module unusable.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The PIN state by VERIFY without data for the module's pin.reference, in the signature
    // directory: 69 84 gives CPIT_CMD_C_OLD_NEW_ANY_LENGTH, 63 xx CPIT_INITIALIZED, any other
    // answer CPIT_UNKNOWN (all with 0x1000 and true). A failed selection or send: 0x800000,
    // false.
    bool isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state) override;
    // signType 0 with a SHA-1 DigestInfo: MSE SET, PSO HASH with its last 20 bytes, PSO COMPUTE
    // DIGITAL SIGNATURE. Another hash ("Only SHA-1 is supported.") or sign type ("mod->signType
    // unsupported") is refused before anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

protected:
    explicit ECardAtG2ModifyAble(HWSlotHandler* slotHandler);
};
