// OrgaMicardo3XModifyAble: the family base of the Micardo 3 health-professional cards (family
// number 8) with the profiles "HPC Micardo DS" (0x08000070, signature application
// D2 76 00 00 66 01), "HPC Micardo AUTH" (0x08000071) and "HPC Micardo KE" (0x08000072), both
// in the eSign application A0 00 00 01 67 "ESIGN" (ESignAppIds.h).
//
// The card variant matters: the basic card type the reader slot found in the ATR has a subtype
// (0 "MICARDO 3.0 x", 1 "MICARDO 3.0 1.0", 2 "MICARDO 3.2"). The recognition hands it on as the
// card-type entry's version, which chooses the PIN reference of the eSign modules (version 0:
// 00, 2: 02, any other: 01); initCard reads it from the slot for the FCI's file-size tag (81
// on subtypes 0 and 1, 80 on the others).
//
// Files the family reads in the MF:
//   EF 2F 05  10 bytes; the low four bits of the first byte are the state of PIN 02: 4 not yet
//             set (it is set from an empty old PIN), 6 set
//   EF 2F 02  the card's serial number, when GET DATA 00 CA 00 DA gives none
//
// PINs travel in ISO 9564 format-2 blocks and are verified with the ISO layer's VERIFY.
// Signatures: MSE SET of the hash template (41 AA, algorithm 80 01 <hash code>) and of the
// signature template (41 B6, key 84 01 keyId, algorithm 80 01 <hash code OR 02>), then PSO
// COMPUTE DIGITAL SIGNATURE over the DigestInfo; authentication with INTERNAL AUTHENTICATE,
// decipher with PSO DECIPHER and the padding indicator 81.
//
// The family reads no retry counter (getFbz stays the generic unsupported one) and keeps the
// generic card's PIN names, PIN-pad templates and status-word texts. Every operation traces in
// the scope "OrgaMicardo3XModifyAble::<operation>"; PIN values never reach the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class OrgaMicardo3XModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR rows 23 to 25).
    static constexpr DWORD familyCode = 0x08000000;
    static constexpr DWORD dsCardId = 0x08000070;
    static constexpr DWORD authCardId = 0x08000071;
    static constexpr DWORD keCardId = 0x08000072;

    ~OrgaMicardo3XModifyAble() override;

    using AllCards::getSecureInitPinBytes;
    using AllCards::readFileBinary;
    using AllCards::writeFileBinary;

    // Once per connection: the FCI's file size under tag 81 on a card of basic subtype 0 or 1,
    // under tag 80 on any other (or when the slot names no basic card type).
    bool initCard() override;
    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // The ISO layer's first PIN initialisation (isoInitPin) for the eSign modules; the
    // signature module's PIN cannot be initialised here (CERR_I_UNSUPORTED).
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // The generic card's shapes with the family's scope: without PIN the signature directory
    // unless it is a path, with PIN the directory, VERIFY (isoVerifyPin) and the MF afterwards.
    // The decipher forms refuse a module that cannot decipher before anything is sent. 0x800000
    // ends every failure.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // Always CERR_I_UNSUPORTED and false (mustInit false): the eSign PIN's state is read by
    // isoInitPinMustPinInitialize.
    bool mustPinInitialize(bool& mustInit) override;
    bool isVerifyAbleKl23() override;
    // True only for the signature module 0x08000070.
    bool isInitPinAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 08 00 and the answer to GET DATA 00 CA 00 DA 00 with its status word; when that answer
    // has fewer than 3 bytes, 08 00 and EF 2F 02 of the MF. The uid is replaced.
    bool readUID(ByteBuffer& uid) override;
    // The Micardo 3 module table (card ids 0x08000070 to 0x08000072; the eSign PIN reference by
    // type.version).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The state of PIN 02 in EF 2F 05 of the MF (eSign modules only): status 4 gives
    // CPIT_CMD_C_EMPTY_F, 6 CPIT_INITIALIZED, any other CPIT_UNKNOWN.
    bool isoInitPinMustPinInitialize(const SignMod& mod, const CardModPin& pin, int& state) override;
    // Nothing to prepare: true.
    bool isoInitPinPrepare(const SignMod& mod, const CardModPin& pin) override;
    // Marks PIN 02 set in EF 2F 05: its first byte gets the status 6 (bits 0 and 3 cleared,
    // bits 1 and 2 set), written back alone.
    bool isoInitPinFinaly(const SignMod& mod, const CardModPin& pin) override;
    // signType 0: the two MSE SET of hash and signature template, then PSO COMPUTE DIGITAL
    // SIGNATURE over the DigestInfo (its hash chooses the code); 1: MSE SET 41 A4 and INTERNAL
    // AUTHENTICATE; 2: MSE SET 41 B8 and PSO DECIPHER with the indicator 81. Data that a short
    // command cannot carry, or a hash without a code, is refused before anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

protected:
    explicit OrgaMicardo3XModifyAble(HWSlotHandler* slotHandler);

    // The subtype of the basic card type of the card's slot; false when the slot names none.
    bool basicSubtype(DWORD& subtype);

private:
    // EF 2F 05 whole (10 bytes) and the PIN reference 02: the checks both PIN-state steps make.
    bool readPinStateFile(CwlInvocation* scope, const CardModPin& pin, ByteBuffer& data);
};
