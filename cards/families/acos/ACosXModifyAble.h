// ACosXModifyAble: the family base of the ACOS cards (family number 10) with the profiles
// "ACOS DS" (0x0A0000A0, application A0 00 00 01 18 45 43, certificate C0 02) and "ACOS AUTH"
// (0x0A0000A1, application A0 00 00 01 18 45 4E, certificate C0 01, also deciphers). Both keys
// are key 88 of their application, guarded by its PIN 81 (ASCII, padded with 00 to 8 bytes).
// The card's serial number is EF D0 01 of the AUTH application.
//
// Every SELECT uses P1 00 and answers its FCI with P2 00; file sizes come under tag 80.
// Signatures: MSE SET 81 B6 with key 84 01 keyId and algorithm 80 01 <hash code>, PSO HASH of
// the DigestInfo's hash, then PSO COMPUTE DIGITAL SIGNATURE without data; authentication with
// INTERNAL AUTHENTICATE 00 88 10 00, decipher with PSO DECIPHER and the padding indicator 00.
//
// The family reads no retry counter (getFbz stays the generic unsupported one) and keeps the
// generic card's PIN templates and status-word texts. Every operation traces in the scope
// "ACosXModifyAble::<operation>"; PIN values never reach the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class ACosXModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 26) and the created card id.
    static constexpr DWORD familyCode = 0x0A000000;
    static constexpr DWORD createdCardId = 0x8A000000;
    static constexpr DWORD dsCardId = 0x0A0000A0;
    static constexpr DWORD authCardId = 0x0A0000A1;

    ~ACosXModifyAble() override;

    using AllCards::readFileBinary;

    // The plain form: marks the card initialised.
    bool initCard() override;
    // The generic card's shapes with the family's scope; the PIN-less forms select nothing (the
    // family counts its directories as paths). The decipher forms refuse a module that cannot
    // decipher before anything is sent. 0x800000 ends every failure.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // Always true.
    bool isSigDirectoryPath() override;
    // 0A 00 and EF D0 01 of the AUTH application. The uid is replaced.
    bool readUID(ByteBuffer& uid) override;
    // The ACOS module table (card ids 0x0A0000A0 and 0x0A0000A1).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // signType 0: MSE SET 81 B6 with the DigestInfo's hash code, PSO HASH of its last
    // hash-length bytes, PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A 00; 1: MSE SET 41 A4 and
    // INTERNAL AUTHENTICATE 00 88 10 00; 2: MSE SET 41 B8 and PSO DECIPHER with the indicator 00.
    // Data that a short command cannot carry, or a hash without a code, is refused before
    // anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

protected:
    explicit ACosXModifyAble(HWSlotHandler* slotHandler);
};
