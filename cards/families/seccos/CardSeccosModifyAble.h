// CardSeccosModifyAble: the family base of the SECCOS cards (family number 6): the ZKA test card
// with its signature, authentication and key-exchange modules (card ids 0x0600003C to
// 0x0600003E) and the modules a card scan assembles (created card id 0x86000000).
//
// Files the family reads besides the certificates of its module table:
//   EF 00 16     signature dir. or MF   record 1: two bytes, the second the PIN's retry counter
//   EF 00 03     MF                     record 1: the card's serial number
//   efPublicKey  signature directory    top-level objects 81 (modulus) and 82 (exponent)
//
// PINs: pin.format 1 sends ISO 9564 format-2 blocks (VERIFY 00 20 00 <ref> 08, CHANGE REFERENCE
// DATA 00 24 00 <ref> 10), any other format the PIN characters unpadded; at most 14 digits.
//
// Signatures (modSign, signType 0): the hash algorithm is that of the DigestInfo. A SHA-1
// DigestInfo on a card of version other than 2 is announced by MSE SET 00 22 41 B6 03 80 01 12;
// otherwise a hash template (00 22 41 AA, 89 with the hash descriptor) and a signature template
// (00 22 41 B6, 89 with the signature descriptor) name it: SHA-256 and RIPEMD-160 on every card,
// SHA-1, SHA-384 and SHA-512 on version 2. Then PSO HASH 00 2A 90 A0 (90 with the hash) and PSO
// COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A 00. Authentication (signType 1): MSE SET 00 22 41 A4
// (84 keyId, 80 05) and INTERNAL AUTHENTICATE 00 88 00 00; decipher (3): MSE SET 00 22 41 B8
// (84 keyId, 89 11 30) and PSO DECIPHER 00 2A 80 86 with the padding indicator 81.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN (69 83), 0x100000 when the card answers a key command 69 84 (or
// 69 82), and 0x800000 after them whenever an operation fails. Every operation traces in the
// scope "CardSeccosModifyAble::<operation>"; PIN values never reach the trace.
#pragma once

#include "cards/families/common/CardKeyFileFamily.h"

#include <vector>

class CardSeccosModifyAble : public CardKeyFileFamily {
public:
    // The family code of the basic card type (ATR rows 8 to 12 and 19) and the created card id.
    static constexpr DWORD familyCode = 0x06000000;
    static constexpr DWORD createdCardId = 0x86000000;
    // PIN lengths of the module table; no PIN may have 15 characters or more.
    static constexpr int pinMinLength = 5;
    static constexpr int pinMaxLength = 12;
    static constexpr int pinLengthLimit = 15;

    ~CardSeccosModifyAble() override;

    using AllCards::getSecureInitPinBytes;
    using CardKeyFileFamily::readPublicRsaKey;

    // The plain form: marks the card initialised; nothing is sent.
    bool initCard() override;
    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // pin.format 1: 00 24 00 <ref> 10 and two empty format-2 blocks (20 FF…), positions 6 and 14,
    // format 1; otherwise 00 24 00 <ref>, positions 6 and 0, the PIN's format.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    // pin.format 1: 00 20 00 <ref> 08 20 FF…, position 6, format 1; otherwise 00 20 00 <ref>,
    // position 6, the PIN's format.
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // The MF, then the signature directory.
    bool selectSecureVerifyDirectory() override;
    // modChangePin of the module's PIN.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The second byte of record 1 of EF 00 16 (in the signature directory for a PIN reference
    // with bit 7, else in the MF). A record of another length than 2 fails without a report.
    bool getFbz(int& remaining) override;
    // Without PIN: the signature directory unless it is a path, modSign, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the signature directory, modVerify, modSign when the PIN was accepted; the MF in
    // every case. The result is modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same shapes for a module that can decipher (else "could not decipher" before anything
    // is sent), modSign getting a copy of the module with signType = decipherType.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // Never: mustInit false, false.
    bool mustPinInitialize(bool& mustInit) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 06 00 and record 1 of EF 00 03 of the MF, appended to uid.
    bool readUID(ByteBuffer& uid) override;
    // The card lists nothing: false.
    bool listChildEfs(ByteBuffer& fileIds) override;
    bool listChildDfs(ByteBuffer& fileIds) override;
    // The SECCOS module table (card ids 0x0600003C to 0x0600003E).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The English texts of TCOS 2 and SECCOS (telesecSwText).
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // Signature (0), authentication (1) or decipher (3), see above; the card-type entry's
    // version chooses the hash algorithms of a signature.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // 125: the top-level objects 81 (modulus) and 82 (exponent) of the file, without leading
    // zero bytes.
    bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;

    // VERIFY 00 20 00 <ref>: a format-2 block (pin.format 1) or the PIN characters, after the
    // length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 00 <ref> in the signature directory: two format-2 blocks
    // (pin.format 1) or old and new PIN back to back.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);

protected:
    explicit CardSeccosModifyAble(HWSlotHandler* slotHandler);

private:
    // Sends the commands of a signType with its step traces, each answered 90 00; 69 84 to the
    // last one reports 0x100000. The last answer's data (at least one byte) is the result.
    bool sendKeyCommands(CwlInvocation* scope, int signType, const std::vector<ByteVec>& commands,
                         ByteBuffer& result);
};
