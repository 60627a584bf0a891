// CardGemplusModifyAble: the family base of the Gemplus cards (family number 4), in this system
// the one profile CardGemplusTkarvo (the T-KARVO signature card, PKCS#15 application
// A0 00 00 00 63 "PKCS-15").
//
// The cards speak T=0 only and keep RSA blocks in reversed byte order:
//   80 A6 0A 77 00          prepares the signature key
//   80 1C 00 FF 80 <block>  the private-key operation on a 128-byte block given last byte
//                           first; the result comes back last byte first too
// A signature is the PKCS#1 v1.5 block type 1 over the data (written backwards); a decipher
// request is a raw RSA operation on exactly 128 bytes. PINs are at most 8 digits: VERIFY
// 00 20 00 <ref> 08 carries them as ASCII padded with FF, CHANGE REFERENCE DATA
// 80 24 00 <ref> 08 packed two digits per byte (old PIN in 4 bytes, new PIN in 4 bytes). The
// card keeps no retry counter that the family could read, and resets no PIN.
//
// FCIs carry tag 85 first; its value bytes 6 and 7 are the file size.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN, and 0x800000 after them whenever an operation fails. Every
// operation traces in the scope "CardGemplusModifyAble::<operation>"; PIN values never reach
// the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class CardGemplusModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 6) and the created card id.
    static constexpr DWORD familyCode = 0x04000000;
    static constexpr DWORD createdCardId = 0x84000000;
    // PIN lengths of the module; PINs travel in blocks of pinBlockLength bytes (VERIFY) or
    // packed into half of that (CHANGE REFERENCE DATA).
    static constexpr int pinMinLength = 4;
    static constexpr int pinMaxLength = 8;
    static constexpr int pinBlockLength = 8;
    // The RSA block of the card's key.
    static constexpr int blockLength = 128;

    ~CardGemplusModifyAble() override;

    using AllCards::getSecureInitPinBytes;
    using AllCards::readFileBinary;

    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // 80 24 00 <ref> 08 and eight FF bytes, positions 6 and 10, format 2 (packed digits).
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    // 00 20 00 <ref> 08 and eight FF bytes, position 6, format 0.
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // selectMaster.
    bool selectSecureVerifyDirectory() override;
    // The card resets no PIN: false, nothing sent, nothing reported.
    bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // No retry counter: remaining -1, 0x800000, false; nothing sent.
    bool getFbz(int& remaining) override;
    // Without PIN: the signature directory, modSign, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the MF, modVerify, then (PIN accepted) the signature directory and modSign; the
    // MF afterwards unless the signature directory could not be selected. The result is
    // modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // A decipher request is a signature of exactly 128 bytes (any other size fails before
    // anything is sent); the form without PIN always selects the MF afterwards.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // SELECT with FCI; the FCI's first object must be tag 85 with at least 8 value bytes, whose
    // bytes 6 and 7 are the size (at most 65000).
    bool getFileSize(const CardFileId& fileId, int& size) override;
    // 04 00 followed by EF 01 01 of DF 01 00 under the MF, appended to uid.
    bool readUID(ByteBuffer& uid) override;
    // The Gemplus module table (card id 0x04000039).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // Always T=0.
    bool isProtocolT0() override;
    // The Orga texts with the Gemplus rows for 62 81 to 62 84 and 63 00.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // 80 A6 0A 77 00, then 80 1C 00 FF 80 with the 128-byte block written backwards: data below
    // 124 bytes in a PKCS#1 type 1 block, 128 bytes as they are. Data of another size is
    // refused before anything is sent. The result is the answer reversed.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // VERIFY 00 20 00 <ref> 08 <the PIN padded with FF to 8 bytes>, after the length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // 80 24 00 <ref> 08 <old PIN packed> <new PIN packed> in the MF, after the length check of
    // both PINs.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);

protected:
    explicit CardGemplusModifyAble(HWSlotHandler* slotHandler);

private:
    // A decipher request must be one RSA block.
    bool isBlock(CwlInvocation* scope, const ByteBuffer& data);
};
