// CardOrgaModifyAble: the family base of the Orga Micardo 2.1 cards (family number 1): the
// signature, authentication and key-exchange profiles, the PSKBw profiles and the T-Brim card.
//
// Files the family reads besides those of its module table:
//   EF 00 13   the module's directory   one record per key: tag 83 (key id, key version),
//                                       tag 90 (the key's counter)
//   EF 00 15   MF or signature dir.     one record per PIN: tag 83 (PIN reference, record
//                                       number in EF 00 16)
//   EF 00 16   where EF 00 15 named it  one record per PIN: tag 90 (retry counter), tag 91
//                                       (00: the PIN is not yet initialised)
//   EF 60 38   DF 50 15 under the MF    the PKCS#15 PIN objects (pkcs15ProofPadding)
//   efPublicKey signature directory     tag 81 modulus, tag 82 exponent
//   EF 2F E4   MF                       the card's serial number
//
// PINs travel as ASCII characters: VERIFY never padded, CHANGE REFERENCE DATA padded with 00 to
// a common block length when pin.needsPadding. Signature, authentication and decipher go through
// MSE SET with key reference 80 keyId keyVersion (tag 83) and PSO COMPUTE DIGITAL SIGNATURE,
// INTERNAL AUTHENTICATE or PSO DECIPHER (modSign).
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN (69 83 to VERIFY or CHANGE REFERENCE DATA), 0x200000 for a blocked
// key (69 83 to the signature command), and 0x800000 after them whenever an operation fails.
// Every operation traces in the scope "CardOrgaModifyAble::<operation>"; PIN values never
// reach the trace (PIN commands are traced with their data masked).
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class CardOrgaModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR rows 0 and 1) and the created card id.
    static constexpr DWORD familyCode = 0x01000000;
    static constexpr DWORD createdCardId = 0x81000000;
    // PIN lengths of every module.
    static constexpr int pinMinLength = 6;
    static constexpr int pinMaxLength = 8;

    ~CardOrgaModifyAble() override;

    using AllCards::getSecureInitPinBytes;
    using AllCards::readFileBinary;

    // The ISO protocol form: getProtocollType once per connection, T=0 when it fails.
    bool initCard() override;
    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // With pin.needsPadding: 00 24 00 <ref> 10 and sixteen 00 bytes, positions 6 and 14;
    // without: 00 24 00 <ref>, positions 6 and 0. Format 0.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    // 00 20 00 <ref>, position 6, format 0.
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // modChangePin of the module's PIN.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // isoResetRetryCounter with the module's PUK and PIN.
    bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The retry counter of the module's PIN from EF 00 16 (tag 90); remaining is -1 on failure.
    bool getFbz(int& remaining) override;
    // Without PIN: the signature directory unless it is a path, modSign, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the signature directory, modVerify, modSign when the PIN was accepted; the MF in
    // every case. The result is modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same shapes for a module that can decipher (else "could not decipher" before anything
    // is sent), modSign getting a copy of the module with signType = decipherType. The form
    // without PIN always selects the signature directory.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // The key in EF efPublicKey of the signature directory (tag 81 modulus, tag 82 exponent).
    bool readPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent) override;
    // Tag 91 of the PIN's EF 00 16 record: 00 means not yet initialised.
    bool mustPinInitialize(bool& mustInit) override;
    // Nothing to send: 0x1000, true.
    bool setPinInitialize() override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 01 00 followed by EF 2F E4 of the MF, appended to uid.
    bool readUID(ByteBuffer& uid) override;
    // getKeyRetryCounterFromMod of the module.
    bool getKeyRetryCounter(int& counter) override;
    // The Orga module table (card ids 0x01000001 to 0x01000009).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The Orga status-word texts, each beginning with a blank.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // The same table without a card object (the Gemplus family's texts build on it).
    static bool orgaSwText(const ByteBuffer& response, UniString& text);
    // MSE SET and the signature (signType 0), INTERNAL AUTHENTICATE (1, 2) or PSO DECIPHER (3).
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // 125: the usage counter of a module's key: tag 90 of its EF 00 13 record (tag 83 = keyId
    // keyVersion) in the module's directory.
    virtual bool getKeyRetryCounterFromMod(const SignMod& mod, int& counter);

    // VERIFY 00 20 00 <ref> Lc <PIN characters>, after the length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 00 <ref> in the signature directory: old and new PIN as they
    // are, or each padded with 00 to the block length (CardModPin::paddedLength) when
    // pin.needsPadding. A PIN longer than that block is refused before anything is sent.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);
    // The EF 00 15 record of a PIN reference: first in the directory the reference points to
    // (bit 7 set: the signature directory, matched with or without bit 7; else the MF), then in
    // the other one (exact match). recordIndex is the record's number in EF 00 16 minus one.
    bool findPinInEfPwdD(BYTE reference, int& recordIndex, bool& inSignatureDirectory);
    // The stored length of the module's PIN in the PKCS#15 PIN objects (EF 60 38 of DF 50 15)
    // becomes pin.needsPaddingUpTo; false when the PIN is not found there.
    bool pkcs15ProofPadding(SignMod& mod);
    // The public-key file: tag 81 modulus and tag 82 exponent among its top-level objects.
    bool readPublicRsaKeyFile(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent);

protected:
    explicit CardOrgaModifyAble(HWSlotHandler* slotHandler);

    // The retry counter of a PIN reference (getFbz, and the PUK test of CardOrgaStd).
    bool readRetryCounter(BYTE reference, int& remaining);

private:
    // The one-byte value of tag 90 or 91 in the EF 00 16 record of a PIN: true when the record
    // was read; present tells whether it has the tag.
    bool readPinRecordValue(BYTE reference, BYTE tag, int& value, bool& present);
};
