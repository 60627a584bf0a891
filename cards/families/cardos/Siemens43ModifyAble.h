// Siemens43ModifyAble: the family base of the CardOS 4.3 cards (family number 7): the T-KARVO
// signature cards 2.0, 2.2 and 2.4, the T-VELD multicard 2.0, the T-KARVO multicard 2.3, the
// Q-Brim card, the KZV and QXV cards, the PKIBw card 2.0 and the TC TrustCenter QSign cards
// (card ids 0x07000040 to 0x07000094), and the modules a card scan assembles (created card id
// 0x87000000).
//
// Files the family reads besides the certificates of its module table:
//   DF 50 15     MF            the PKCS#15 directory; EF 50 32 and EF 56 00 carry the card
//                              label the probe looks for
//   DF 43 04     DF 50 15      the certificates of most modules, the issuer certificates
//                              C7 08, C0 0E, C7 0E, C0 0F, C7 0F, C0 08 among them
//   EF FE 15     the PIN's DF  one record; all 00 while the PIN waits for its initialisation,
//                              increased by one (80 32 00 00 01 01) after each
//   EF 2F 03     MF            the transport PIN, ASCII up to a 00 byte
//   EF 2F 02     MF            data object 5A, the serial number (when GET DATA 00 CA 01 81 fails)
//   efPublicKey  the module's  TLV 81 modulus, 82 exponent
//
// PINs: VERIFY 00 20 00 <ref> with the PIN characters; CHANGE REFERENCE DATA 00 24 01 <ref>
// with the new PIN alone (the card asks the old one, or the transport PIN, by VERIFY first).
// A new card holds transport PINs (F0 for the card PIN, F1 for the signature PIN): initPin and
// initPins verify it and then set the PINs (and PUKs) one by one.
//
// Signature and decipher (modSign): signType 0 PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A without
// MSE SET; signType 1 to 4 first 00 22 03 01 00, then MSE SET (41 A4 / C1 B8 / 41 A4 / 01 B8
// with the key in 83 or 84), then 00 2A 80 86 or 00 2A 86 80 with the padding indicator 00 and
// the data padded to the key length (PKCS#1 type 1), Le the key length; extended length when
// the data do not fit a short command.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 00,
// 63 Cx), 0x10000 for a blocked one (69 83, and 69 84 on a change), and 0x800000 after them
// whenever an operation fails. Every operation traces in the scope
// "Siemens43ModifyAble::<operation>"; no PIN, PUK or transport PIN reaches the trace.
#pragma once

#include "cards/families/common/CardKeyFileFamily.h"

class Siemens43ModifyAble : public CardKeyFileFamily {
public:
    // The family code of the basic card type (ATR rows 20 to 22) and the created card id.
    static constexpr DWORD familyCode = 0x07000000;
    static constexpr DWORD createdCardId = 0x87000000;
    // The default lengths of the PIN, the PUK and the transport PIN of every module.
    static constexpr int pinMinLength = 5;
    static constexpr int pinMaxLength = 12;

    ~Siemens43ModifyAble() override;

    using AllCards::readFileBinary;
    using CardKeyFileFamily::readPublicRsaKey;

    // The plain form: marks the card initialised; nothing is sent.
    bool initCard() override;
    // The PIN pad's initialisation template: 00 24 01 <ref> with the new PIN alone (L bytes FF
    // for a PIN of fixed length L). True for 0x07000043, 0x07000046, 0x07000049, 0x07000050 and
    // 0x07000052, false for the others (the template is filled in either case).
    bool getSecureInitPinBytes(SecureVerifyPinInfo& info) override;
    // Not offered (false).
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // 00 24 00 <ref>, with 2·L bytes FF for a PIN of fixed length L.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // The first PIN of a new card: the transport PIN verified, the PIN set, the PUK's retry
    // counter reset (when the module has one), EF FE 15 increased. For 0x07000043, 0x07000050,
    // 0x07000052, 0x07000091 and 0x07000092.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // Every PIN of a new card in one go: the multicard 2.0 (0x07000046, 0x07000047: signature PIN,
    // card PIN), the card 2.2 (0x07000049, 0x0700004A: signature PIN and PUK, card PIN and PUK)
    // and the PKIBw card 2.0 (0x07000060: the signature PIN). The transport PIN must equal the
    // one in EF 2F 03 (read once, then remembered).
    bool initPins(const SecretUniString& transportPin, const ObjList<SecretUniString>& pins) override;
    // The ISO layer's reset with the module's PUK; for 0x07000052 on a card whose PIN still
    // waits for its initialisation, of the transport PIN.
    bool resetRetryCounter(const SecretUniString& puk, const SecretUniString& newPin) override;
    bool verify(const SecretUniString& pin) override;
    // modChangePin with the signature directory selected and the old PIN verified first.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The family reads no retry counter: -1, 0x800000, true.
    bool getFbz(int& remaining) override;
    bool getIssuerCertCount(int& count) override;
    // The issuer certificate at that place of the module's issuerCertPaths.
    bool readIssuerCert(int index, ByteBuffer& cert) override;
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    // The signature directory first (its failure ends the operation before couldDecipher is
    // looked at), then the shape of sign with PIN.
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool getExtraFlag() override;
    // EF 2F 03 of the MF up to its first 00 byte.
    bool getTransportPinValue(SecretUniString& transportPin) override;
    // From the one record of EF FE 15 (all 00: not yet initialised). A PIN in the MF (reference
    // without bit 7) of a module outside the multicard and card 2.2 counts as initialised
    // without a command.
    bool mustPinInitialize(bool& mustInit) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    // 0x07000050 and 0x07000052.
    bool isInitPinAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 0x07000046 to 0x0700004A and 0x07000060.
    bool useMultiInitPins() override;
    // 80 32 00 00 01 01 on the current record.
    bool increaseRecord() override;
    // GET DATA 00 CA 01 81 10 as it is (with 90 00); else 07 00 and the 5A of EF 2F 02 (false
    // without one).
    bool readUID(ByteBuffer& uid) override;
    // 80 16 01 00 00 / 80 16 00 00 00: the file ids (tag 86) of the current DF's EFs / DFs,
    // appended.
    bool listChildEfs(ByteBuffer& fileIds) override;
    bool listChildDfs(ByteBuffer& fileIds) override;
    // The CardOS 4.3 module table: signature modules, authentication and key-encipherment
    // modules, QXV and further profiles, PKIBw card 2.0, TC TrustCenter QSign.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The family's English texts; a status word without one leaves the text as it was.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // 125: TLV 81 (modulus) and 82 (exponent) of the file, leading zeros dropped.
    bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;

    // VERIFY 00 20 00 <pin.reference> Lc <PIN characters>, after the length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 01 <pin.reference> Lc <new PIN characters>: with selectFirst
    // in the signature directory, with verifyOld after VERIFY of the old PIN.
    bool modChangePin(const CardModPin& pin, bool selectFirst, bool verifyOld, const SecretUniString& oldPin,
                      const SecretUniString& newPin);

protected:
    explicit Siemens43ModifyAble(HWSlotHandler* slotHandler);

private:
    // The three procedures of initPins.
    bool initPinsMulticard(CwlInvocation* scope, const SecretUniString& transportPin,
                           const ObjList<SecretUniString>& pins);
    bool initPinsCard22(CwlInvocation* scope, const SecretUniString& transportPin,
                        const ObjList<SecretUniString>& pins);
    bool initPinsPkiBw(CwlInvocation* scope, const SecretUniString& transportPin,
                       const ObjList<SecretUniString>& pins);
    // Steps shared by the three: the PIN count, then the transport PIN compared with the value of
    // EF 2F 03 (read once, then remembered in the module).
    bool checkInitPins(CwlInvocation* scope, const SecretUniString& transportPin, int expectedCount,
                       const ObjList<SecretUniString>& pins);
    // 80 16 <kind> 00 00 and the file ids of its answer, appended.
    bool listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds);
    // SELECT EF FE 15 and, when it is there, increaseRecord.
    bool increasePinRecord();
};
