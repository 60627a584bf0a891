// CardStarcosModifyAble: the family base of the STARCOS 2 cards (family number 3): the StarCert
// profiles (CardStarCert, D2 76 00 00 66 01) and the S-Trust profiles (CardSTrust, the PKCS#15
// application A0 00 00 00 63 "PKCS-15").
//
// Proprietary commands of the family:
//   80 F6 00 00 [00]        the card's serial number (readUID, and the protocol probe)
//   80 F2 00 <ref> 01       the retry counter of a PIN in the low four bits of the answer
//   80 30 80 00 06 C1 04 …  marks the StarCert PIN as initialised (CardStarCert)
//
// PINs travel as ASCII characters in 8-byte blocks padded with 00 (VERIFY 00 20 00 <ref> 08,
// CHANGE REFERENCE DATA 00 24 00 <ref> 10 with old and new block). Signature, authentication
// and decipher go through MSE SET with the key as tag 84 (keyId) and algorithm tag 80:
//   signature       00 22 81 B6, PSO HASH 00 2A 90 81 14 of the data's last 20 bytes (the SHA-1
//                   hash of a DigestInfo), PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A 80
//   authentication  00 22 41 A4, INTERNAL AUTHENTICATE 00 88 10 00 Lc data
//   decipher        00 22 81 B8, PSO DECIPHER 00 2A 80 86 Lc 00 data
// None of them carries an Le byte of its own, under T=0 or T=1.
//
// The protocol is not taken from the reader: initCard asks the card with 80 F6 00 00 (an answer
// 61 xx means T=0) and takes T=1 when the card does not answer at all.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN, and 0x800000 after them whenever an operation fails. Every
// operation traces in the scope "CardStarcosModifyAble::<operation>"; PIN values never reach
// the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class CardStarcosModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 5) and the created card id.
    static constexpr DWORD familyCode = 0x03000000;
    static constexpr DWORD createdCardId = 0x83000000;
    // PIN lengths of every module; every PIN travels in a block of pinBlockLength bytes.
    static constexpr int pinMinLength = 5;
    static constexpr int pinMaxLength = 8;
    static constexpr int pinBlockLength = 8;
    // The hash PSO HASH takes: the last bytes of the data to sign.
    static constexpr int hashLength = 20;
    // The applications of the two profiles: StarCert, and the S-Trust PKCS#15 application
    // A0 00 00 00 63 "PKCS-15".
    static constexpr BYTE starCertApplication[] = {0xD2, 0x76, 0x00, 0x00, 0x66, 0x01};
    static constexpr BYTE sTrustApplication[] = {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50, 0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};

    ~CardStarcosModifyAble() override;

    using AllCards::getSecureInitPinBytes;

    // Once per connection: the family's protocol probe, T=1 when it fails.
    bool initCard() override;
    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // 00 24 00 <ref> 10 and sixteen 00 bytes, positions 6 and 14, format 0.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    // 00 20 00 <ref> 08 and eight 00 bytes, position 6, format 0.
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // modChangePin of the module's PIN, then setPinInitialize whatever the card said; the result
    // is modChangePin's.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // 80 F2 00 <ref> 01 in the signature directory (a local PIN, bit 7 of the reference) or the
    // MF; the retry counter is the low nibble of the answer's first byte. -1 on failure.
    bool getFbz(int& remaining) override;
    // Without PIN: modSign as the directory stands, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the signature directory, modVerify, modSign when the PIN was accepted; the MF in
    // every case. The result is modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same shapes for a module that can decipher (else "could not decipher" before anything
    // is sent), modSign getting a copy of the module with signType = decipherType.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // Always true: the family selects its directory by DF name, and sign never selects it.
    bool isSigDirectoryPath() override;
    // 03 00 followed by the serial number (80 F6 00 00, with Le 00 under T=0), appended to uid.
    // The protocol is settled first (initCard), since the command depends on it.
    bool readUID(ByteBuffer& uid) override;
    // The STARCOS 2 module table (card ids 0x03000033 to 0x03000037).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The STARCOS 2 status-word texts, each ending with a line feed.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // 80 F6 00 00: an answer beginning 61 is T=0; otherwise the command again with Le 00, T=0 for
    // an answer beginning 61, else T=1. The result becomes the card's protocol. False (protocol
    // undefined) when the card gives no answer of two bytes at all.
    bool getProtocollType(int& protocol) override;
    // MSE SET and PSO HASH + PSO COMPUTE DIGITAL SIGNATURE (signType 0, data of at least 20
    // bytes), INTERNAL AUTHENTICATE (1) or PSO DECIPHER (3). Data a one-byte Lc cannot carry
    // and other sign types are refused before anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // VERIFY 00 20 00 <ref> 08 <the PIN padded with 00 to 8 bytes>, after the length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 00 <ref> 10 <old block> <new block> in the signature directory,
    // after the length check of both PINs.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);

protected:
    explicit CardStarcosModifyAble(HWSlotHandler* slotHandler);
};
