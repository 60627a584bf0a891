// DefSmardCardWithSignMod: the generic signature card, base of every card family.
//
// It holds one signature module (mod, a SignMod) and fills the PIN, certificate, signing and
// deciphering operations of AllCards with that module and the ISO 7816-4 commands of
// Iso7816404E. What only the card operating system knows stays with the family:
// - the module table (setToMod), which the concrete class's constructor runs on mod;
// - the security environment and the signature command: modSign, which the generic operations
//   call with the module (or, for deciphering, a copy whose signType is its decipherType) once
//   the signature directory is selected and the PIN verified;
// - the send path: sendBytesToCard stays unsupported here, and the family bases route it to
//   their HWSlotHandler with sendBytesToSlot (TCOS 3.0 wraps it in secure messaging first);
// - their own variants of any operation below.
//
// The signature directory (mod.signDfName) is a path from the MF when it begins 3F 00 and a DF
// name otherwise. Callers receive copies of the module (getSignMod); it changes only through
// the concrete class.
//
// modSign is operation 124 and follows the operations of Iso7816404E; family bases add theirs
// after it.
#pragma once

#include "cards/model/Iso7816404E.h"
#include "cards/model/SignMod.h"

class HWSlotHandler;

class DefSmardCardWithSignMod : public Iso7816404E {
public:
    // slotHandler is not owned and may be null (the card then sends nothing).
    explicit DefSmardCardWithSignMod(HWSlotHandler* slotHandler);
    ~DefSmardCardWithSignMod() override;

    // The names of mod.pin, mod.transportPin and mod.resetPin; true.
    bool getPinNames(UniString& pinName, UniString& transportPinName, UniString& pukName) override;
    // global: bit 7 of mod.pin.reference clear; reference: its low 7 bits.
    void getPinReference(bool& global, int& reference) override;
    bool couldDecipher() override;
    // The ISO templates for mod.pin.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // selectSigDirectory.
    bool selectSecureVerifyDirectory() override;
    // Kind 1 mod.pin, 2 mod.resetPin (when hasResetPin), 3 mod.transportPin (when
    // hasTransportPin); any other case false with pin unchanged.
    bool getCardModPin(int kind, CardModPin& pin) override;
    // selectSigDirectory, then VERIFY of mod.pin.
    bool verify(const SecretUniString& pin) override;
    // CHANGE REFERENCE DATA of mod.pin in the signature directory, both PIN lengths tested.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The first BER object of EF mod.efSignCert (the whole file when it holds none) in mod.certPath
    // when set, else in the signature directory. 0x1000 on success, 0x800000 on failure.
    bool readSignCert(ByteBuffer& cert) override;
    // Without PIN: the signature directory is selected unless it is a path (a path-form directory
    // is taken as selected already), then modSign; the MF afterwards when asked for.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: selectSigDirectory, VERIFY of mod.pin, modSign when it was accepted; the MF is
    // selected afterwards whether the PIN was accepted or not.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same two shapes for a module that can decipher, with modSign given a copy of mod whose
    // signType is mod.decipherType. The form with PIN selects the signature directory before it
    // finds that the module cannot decipher.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // Both parts of the module's public key are stored.
    bool hasPublicRsaKey() override;
    // Stores the key when the module has none; a stored key stays (and a different one is
    // traced).
    void setPublicRsaKey(const ByteBuffer& modulus, const ByteBuffer& exponent) override;
    // The stored key; readPublicRsaKey when there is none.
    bool getPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent) override;
    // mod.hasResetPin / mod.hasTransportPin, with that PIN's reference and lengths.
    bool couldResetPin(int& reference, int& minLength, int& maxLength) override;
    bool hasTransportPin(int& reference, int& minLength, int& maxLength) override;
    // initCard (its result does not matter), then mod.signDfName by path (selectPath) when it
    // begins 3F 00, else by DF name (selectDirectoryAb; an empty name fails before sending).
    bool selectSigDirectory() override;
    // mod.signDfName has at least 2 bytes and begins 3F 00.
    bool isSigDirectoryPath() override;
    bool getPinLengthRange(int& minLength, int& maxLength) override;
    // A copy of mod; true.
    bool getSignMod(SignMod& out) override;
    // This object; true.
    bool getSignModCard(AllCards*& card) override;
    HWSlotHandler* getHWSlotHandler() override;

    // 124: the family's signature, authentication or decipher command pair for a module, without
    // PIN handling and without selection; result is the card's answer data. Unsupported here.
    virtual bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result);

protected:
    // The current signature module.
    SignMod mod;
    HWSlotHandler* slotHandler;

private:
    // The copy of mod that deciphering hands to modSign.
    SignMod decipherMod() const;
    // The forms without PIN: the signature directory unless it is a path, modSign, the MF when
    // asked for.
    bool runModSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result, bool selectMasterAfter);
    // The forms with PIN, the directory selected: VERIFY of mod.pin, modSign when accepted, the
    // MF in every case.
    bool verifyAndRunModSign(const SecretUniString& pin, const SignMod& module, const ByteBuffer& data,
                             ByteBuffer& result);
};
