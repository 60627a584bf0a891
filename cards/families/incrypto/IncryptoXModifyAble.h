// IncryptoXModifyAble: the family base of the Incrypto cards that the Spanish certification
// authority Camerfirma issues (family number 15, one module: 0x0F0000E0, "Camerfirma (DS)").
//
// Files:
//   DF 3F 00 2F FF (a path)   the signature directory; EF 82 28 holds a 5-byte header and then
//                             the certificate's DER objects
//   EF 2F 02 of the MF        the card's serial number (UID 0F 00 and its content)
//
// PIN 90: eight characters, padded with FF when shorter. Its retry counter is read by VERIFY
// without data; a PIN change verifies the old PIN and then sets the new one with CHANGE
// REFERENCE DATA P1 01. The signature is a raw RSA operation through PSO DECIPHER (key 21) on
// the data padded by the program with PKCS#1 block type 1 to the modulus length (128 bytes when
// the module holds no modulus).
//
// Status bits: 0x1000 on success, 0x800000 after any more precise bit whenever an operation
// fails. Every operation traces in the scope "IncryptoXModifyAble::<operation>"; PIN values
// never reach the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class IncryptoXModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 31) and the card id of its module.
    static constexpr DWORD familyCode = 0x0F000000;
    static constexpr DWORD signatureCardId = 0x0F0000E0;
    // The signature block when the module holds no modulus.
    static constexpr int defaultBlockLength = 128;
    // PSO DECIPHER carries the padding indicator and the block under a one-byte Lc.
    static constexpr int maxBlockLength = 254;

    ~IncryptoXModifyAble() override;

    // The ISO protocol form: getProtocollType once per connection, T=0 when it fails.
    bool initCard() override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The retry counter of the module's PIN by VERIFY without data in the signature directory
    // (69 83: 0, 63 Cx: x); -1 and false for any other answer.
    bool getFbz(int& remaining) override;
    // The DER objects of efSignCert from offset 5 on, one after another until none follows
    // (in certPath when set, else in the signature directory). True and 0x1000 in every case;
    // cert stays empty when the directory or the file cannot be selected.
    bool readSignCert(ByteBuffer& cert) override;
    bool isVerifyAbleKl23() override;
    // 0F 00 followed by EF 2F 02 of the MF. False without a report when it cannot be read.
    bool readUID(ByteBuffer& uid) override;
    // The module 0x0F0000E0 (certKeyNum: the entry's modifier); any other id leaves the module
    // unusable.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // signType 0: MSE RESTORE 00 22 F3 03 00, MSE SET 00 22 F1 B8 03 83 01 21, then PSO DECIPHER
    // 00 2A 80 86 <L + 1> 00 <block> <L mod 256> on the data padded to L bytes. A block that
    // does not fit (a modulus above 254 bytes, data too long for the padding) is refused before
    // anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // The card's verify of the old PIN must succeed; then CHANGE REFERENCE DATA 00 24 01 <ref>
    // with the new PIN in the record's format (a new PIN the record cannot take is refused
    // before the VERIFY). 0x1000 when the card answers 90 00.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);

protected:
    explicit IncryptoXModifyAble(HWSlotHandler* slotHandler);
};
