// CardTelesecModifyAble: the family base of the TCOS 2 cards (family number 2): SigG, NetKey,
// Datev, HessenPKI and the Post cards (card ids 0x02000010 to 0x02000032), and the modules a
// card defines itself in its EF.DIR applications (created card id 0x82000000).
//
// Files the family reads besides the certificates of its module table:
//   EF 2F 02     MF                  data object 5A, the serial number (readUID)
//   EF 2F 00     MF                  EF.DIR: records 61 { 4F application id, 50 label }
//   EF 1F 00     each application    top-level objects: A0 (six bytes, the sixth the PIN
//                                    reference), then key templates A4 (signature: 80 00 2A 9E 9A,
//                                    85 certificate file) and AA (decipher and authentication:
//                                    80 00 22 C1 B8, 80 00 2A 80 86, 85 certificate file, 82 key)
//   efPublicKey  the application     record file: record 1 two bytes and the modulus, record 2
//                                    two bytes and the exponent (leading zeros dropped)
//
// PINs: VERIFY 00 20 00 <ref> with the PIN characters; CHANGE REFERENCE DATA 00 24 00 <ref>
// with old and new PIN back to back, or with pin.needsPadding each filled up to 8 bytes with
// 00 (Lc 10). Initialising a PIN in its delivery state sends the null PIN (TcosNullPin) as the
// old PIN. Modules with secureMode 1 or 2 enter PINs under a session key (modVerifySm,
// modChangePinSm); the secure-messaging entries (verifySm, …) choose by secureMode.
//
// PIN entry under a session key: an 8-byte single-DES key for each PIN operation, from the card
// in mode 1 (80 52 08 00 08), enciphered under the terminal's RSA key in mode 2 (a fresh 512-bit
// pair for each operation, whose public half is written into records 1 and 2 of EF 45 C1 of the
// signature directory, then MSE SET 00 22 21 B8 … 83 01 86 and 88 52 08 00 07 …). MSE SET
// 00 22 31 B8 06 80 01 08 83 01 9F selects the key; the PIN block travels enciphered in
// VERIFY 08 20 00 <ref> 0B 86 09 <indicator> and CHANGE REFERENCE DATA 08 24 00 <ref> 13 86 11
// <indicator> (indicator 02 for a block the PINs fill, 01 for one padded with 80 00 …).
// Session key, terminal keys and PIN blocks live in wiping buffers and never reach the trace;
// the answer that carries the session key is traced by its status word only.
//
// Signature and decipher (modSign): signType 0 PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A with
// the application's signature key; signType 1 MSE SET 00 22 C1 B8 06 80 01 10 84 01 <keyId>,
// then 00 2A 86 80, whose answer has one leading byte before the signature; signType 3 the
// same MSE SET, then PSO DECIPHER 00 2A 80 84 with the cryptogram as it is.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN (69 83), and 0x800000 after them whenever an operation fails.
// Every operation traces in the scope "CardTelesecModifyAble::<operation>"; PIN values never
// reach the trace (PIN commands are traced with their data masked).
#pragma once

#include "cards/families/tcos/CardTCos2030ModifyAble.h"
#include "crypto/RsaKeyPair.h"

class TavricKey;

class CardTelesecModifyAble : public CardTCos2030ModifyAble {
public:
    // The family code of the basic card type (ATR rows 2 and 3) and the created card id.
    static constexpr DWORD familyCode = 0x02000000;
    static constexpr DWORD createdCardId = 0x82000000;
    // PIN lengths of every module of the table.
    static constexpr int pinMinLength = 6;
    static constexpr int pinMaxLength = 8;
    // The block of each PIN in CHANGE REFERENCE DATA when pin.needsPadding.
    static constexpr int paddedPinLength = 8;
    // Under a session key: the enciphered PIN block of VERIFY (CHANGE REFERENCE DATA: twice
    // that), the single-DES session key, the terminal's RSA key of mode 2.
    static constexpr int pinBlockLength = 8;
    static constexpr int sessionKeyLength = 8;
    static constexpr int terminalKeyBits = 512;
    static constexpr unsigned long terminalKeyExponent = 65537;

    ~CardTelesecModifyAble() override;

    using AllCards::readFileBinary;
    using CardKeyFileFamily::readPublicRsaKey;

    // The plain form: marks the card initialised; nothing is sent.
    bool initCard() override;
    // By the module's secureMode: 0 modChangePin of the null PIN and the new PIN; otherwise
    // modChangePinSm initialising.
    bool initPinSm(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // 0 verify; otherwise modVerifySm.
    bool verifySm(const SecretUniString& pin) override;
    // 0 changePin; otherwise modChangePinSm.
    bool changePinSm(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The signature directory, verifySm, modSign when the PIN was accepted; the MF afterwards.
    bool signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The signature directory, verifySm, decipher when the PIN was accepted; the MF afterwards.
    bool decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // modChangePin initialising: the null PIN stands for the old PIN (transportPin is not used).
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // Without PIN: the signature directory unless it is a path, modSign, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the signature directory, modVerify, modSign when the PIN was accepted; the MF in
    // every case. The result is modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same shapes for a module that can decipher (else "could not decipher" before anything
    // is sent), modSign getting a copy of the module with signType = decipherType.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // The modules of the applications EF.DIR lists (findMod of each application id), appended.
    bool findMods(ObjList<SignMod>& mods) override;
    // The TCOS 2 module table (card ids 0x02000010 to 0x02000032).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The English texts of TCOS 2 and SECCOS (telesecSwText).
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // MSE SET (signType 1 and 3) and PSO: 9E 9A (0), 86 80 (1, the answer's first byte
    // dropped), 80 84 (3). Any other signType: "mod->signType unsupported".
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // 125: record 1 (modulus) and record 2 (exponent) of a key record file, each without its
    // first two bytes and its leading zeros.
    bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;
    // 126: the modules that EF 1F 00 of an application (selected by DF name) defines, appended
    // to mods: card id 0x82000000, modCreationType 1, secureMode 1, the PIN reference of its A0
    // object, a module per key template after it. True once the file was read.
    virtual bool findMod(const ByteBuffer& dfName, ObjList<SignMod>& mods);

    // VERIFY 00 20 00 <pin.reference> Lc <PIN characters>, after the length check. Selects
    // nothing.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 00 <pin.reference> in the signature directory: old and new
    // PIN, each filled up to 8 bytes with 00 when pin.needsPadding. Initialising, the null PIN
    // stands for the old PIN.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin,
                      bool initialise);
    // The PIN commands under a session key (secureMode 1: from the card, 2: under the terminal's
    // RSA key): VERIFY and CHANGE REFERENCE DATA with the PIN block enciphered.
    // VERIFY of the module's PIN in whatever directory is selected: 0x41000 for an accepted
    // PIN, 0x20000 wrong, 0x10000 blocked, 0x800000 after every failure.
    bool modVerifySm(const SignMod* module, const SecretUniString& pin);
    // CHANGE REFERENCE DATA in the signature directory, the MF afterwards. Initialising, the null
    // PIN follows the old PIN's characters (so the old PIN is normally empty then).
    bool modChangePinSm(const SignMod* module, const SecretUniString& oldPin, const SecretUniString& newPin,
                        bool initialise);

    // Mode 1: 80 52 08 00 08; the first 8 bytes of a 10-byte answer ending 90 00 become the
    // session key (single DES, ECB). A 10-byte answer with another status word reports 0x800000.
    bool getSessionKey(TavricKey& sessionKey);
    // Mode 2: the public key written into EF keyFileId of the signature directory, MSE SET of the
    // card's key 86, then 88 52; the 64 bytes after the answer's first three deciphered with the
    // private key must be a PKCS#1 type 2 block whose last 8 bytes (after a 00) are the key.
    bool getSessionKeyWith512Rsa(TavricKey& publicKey, TavricKey& privateKey, TavricKey& sessionKey);
    // The terminal keys of mode 2 (raw RSA): the public call makes a fresh 512-bit pair with the
    // exponent 65537 and hands out its public half; the private call hands out the private half
    // of that pair and forgets it. False when no pair can be made, or none is waiting.
    bool get512BitRsaPublicKey(TavricKey& key);
    bool get512BitRsaPrivateKey(TavricKey& key);

protected:
    explicit CardTelesecModifyAble(HWSlotHandler* slotHandler);

    // The profiles' certificate test: the module's application selected by DF name, efSignCert
    // there not empty and its first byte not FF.
    bool hasSignCertificate();

    // The record file that receives the terminal's public key in the session-key procedure.
    BYTE keyFileId[2] = {0x45, 0xC1};

private:
    // The session key by the module's secureMode (1 or 2), failures traced into the scope.
    bool obtainSessionKey(CwlInvocation* scope, const SignMod& module, TavricKey& sessionKey);
    // MSE SET of the session key; the answer must be exactly 90 00.
    bool selectSessionKey(CwlInvocation* scope);
    // The secured PIN command: header, 86 <length + 1> <indicator>, the block enciphered.
    bool sendSecuredPinBlock(CwlInvocation* scope, const BYTE (&header)[5], const SecretByteVec& block,
                             bool filled, TavricKey& sessionKey);

    // The terminal key pair between get512BitRsaPublicKey and get512BitRsaPrivateKey.
    RsaKeyPair terminalKeys;
};
