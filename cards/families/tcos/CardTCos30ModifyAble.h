// CardTCos30ModifyAble: the family base of the TCOS 3.0 cards (family number 9): SigG, NetKey
// and HessenPKI modules, card ids 0x09000010 to 0x09000025.
//
// What it adds to the TCOS base it shares with TCOS 2 (CardTCos2030ModifyAble) is the secure
// path. The module's secureMode chooses it:
//
//   secureMode   PIN verification (verifySm)                 signature / decipher command
//   0            plain                                       plain
//   1            inside the trusted channel, secured         plain
//   2            inside the trusted channel, secured         secured
//
// The trusted channel (TCOS30TSmCahnnel, created on first need and owned here) authenticates
// terminal and card and agrees the session keys; its session wraps commands in secure
// messaging. sendBytesToCard sends through the session while sendThroughSm is set, and plainly
// otherwise; every plain command ends an established channel (channelEstablished cleared), so
// the channel lives from its establishment in verifySm to the first plain command after it
// (the SELECT 3F 00 that ends a signature). A failed secured command closes the channel; the
// next verifySm establishes a new one, without presenting the certificates again.
//
// Files: the module's certificate (efSignCert) and key record file (efPublicKey: record 1 the
// modulus, record 2 the exponent, leading zeros dropped) in its application; EF 2F 02 and the
// record file 45 70 of the MF for the channel.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one, 0x10000
// for a blocked one (VERIFY), 0x800000 whenever an operation fails. Status-word texts are
// German, with the ISO layer's texts for the status words the table lacks. Every operation
// traces in the scope "CardTCos30ModifyAble::<operation>"; no PIN reaches a trace.
#pragma once

#include "cards/families/tcos/CardTCos2030ModifyAble.h"

#include <memory>

class TCOS30TSmCahnnel;

class CardTCos30ModifyAble : public CardTCos2030ModifyAble {
public:
    // The family code of the basic card type (ATR row 4).
    static constexpr DWORD familyCode = 0x09000000;
    // PIN lengths every module starts from.
    static constexpr int pinMinLength = 4;
    static constexpr int pinMaxLength = 16;
    // The PKCS#1 block of signType 1 and 4 when the module holds no modulus.
    static constexpr int defaultBlockLength = 256;

    ~CardTCos30ModifyAble() override;

    using AllCards::getSecureInitPinBytes;
    using AllCards::readFileBinary;
    using CardKeyFileFamily::readPublicRsaKey;

    // Once: marks the card initialised, creates the channel, reads IDICC and PK.AUT.ICC (stage
    // 1; its result does not count) and switches the session's smOn on. Always true.
    bool initCard() override;
    // secureMode 0: true at once. Otherwise stage 2 (the certificates, once per channel);
    // failure clears channelEstablished.
    bool prepareTrustedChannel() override;
    // secureMode 0: true at once. Otherwise stage 3 (device authentication and session keys);
    // channelEstablished takes its result.
    bool establishTrustedChannel() override;
    // secureMode 0: nothing. Otherwise channelEstablished and the session's smActive cleared.
    void closeTrustedChannel() override;

    // secureMode above 0: a fresh channel (prepare, establish), then the signature directory and
    // VERIFY in secure messaging; the channel stays for the signature that follows, and is closed
    // when either fails. secureMode 0: the same two commands in plain.
    bool verifySm(const SecretUniString& pin) override;
    // secureMode 0: sign(pin, …). Otherwise verifySm, then modSign (secured in mode 2, plain in
    // mode 1; a failure closes the channel); the MF in plain at the end in every case.
    bool signSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same for deciphering (modules that can decipher, else "could not decipher").
    bool decipherSm(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;
    // Before a PIN-pad verification: with an active channel, sendThroughSm is set (and stays
    // set); then the signature directory.
    bool selectPinDirectory() override;
    // modInitPin of the module's PIN: the null PIN stands for the old PIN (transportPin is not
    // used).
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;

    // Without PIN: secured in mode 2 with an active channel (closed on failure); otherwise the
    // signature directory unless it is a path, modSign in plain. The MF afterwards when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN, in plain: the signature directory, VERIFY, modSign when the PIN was accepted; the
    // MF in every case once the directory was selected. A module of secureMode 2 takes its PIN
    // only through the secured channel: refused (LG_CARD_FAILED, as without a key store) before
    // any command.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    // The same shapes for a module that can decipher, modSign getting a copy of the module with
    // signType = decipherType.
    bool decipher(const ByteBuffer& data, ByteBuffer& plain, bool selectMasterAfter) override;
    bool decipher(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& plain) override;

    // The TCOS 3.0 module table; 0x09000013 is refused with the record as initForCard left it.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // Secured while sendThroughSm is set (the session's transmit; false without a channel),
    // plain otherwise (sendBytesToCardHw), which clears channelEstablished.
    bool sendBytesToCard(const ByteBuffer& command, ByteBuffer& response) override;
    // The plain send of the slot handler.
    bool sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response) override;
    // The German texts; the ISO layer's for a status word they lack.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // MSE SET and PSO by signType: 0 COMPUTE DIGITAL SIGNATURE 9E 9A; 1 and 3 DECIPHER 80 86
    // after MSE B8 with algorithm 0A; 4 DECIPHER 80 86 after MSE B8 without algorithm. signType 1
    // and 4 pad the data as a PKCS#1 type 1 block of the module's modulus length (256 bytes
    // without a stored modulus). A data field above 255 bytes goes in the extended form.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // 125: record 1 (modulus) and record 2 (exponent) of a key record file, each without its
    // leading zero bytes.
    bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;

    // CHANGE REFERENCE DATA 00 24 00 <pin.reference> with the null PIN and the new PIN, in the
    // signature directory. 90 00: 0x41000 and true; 63 Cx and 69 83: 0x20000; anything else
    // 0x800000.
    bool modInitPin(const CardModPin& pin, const SecretUniString& newPin);

    // The channel is active: established, present, and its session's smActive set.
    bool isChannelActive() const;
    bool isSendingThroughSm() const { return sendThroughSm != 0; }

protected:
    explicit CardTCos30ModifyAble(HWSlotHandler* slotHandler);

    // The trusted channel, created on first need with the slot handler and this card.
    TCOS30TSmCahnnel& ensureChannel();

private:
    // VERIFY of the module's PIN, in whatever directory is selected.
    bool verifyPin(const SecretUniString& pin);
    // False (traced, LG_CARD_FAILED) for a module of secureMode 2 outside an active channel.
    bool pinMaySendPlain(CwlInvocation* scope);
    // The no-PIN sign and decipher shape (module: mod or its decipher copy).
    bool signWithoutPin(const SignMod& module, const ByteBuffer& data, ByteBuffer& result, bool selectMasterAfter);
    // The secure-messaging shape of signSm and decipherSm after the PIN: `operation` with
    // sendThroughSm around it in mode 2; a failure closes the channel.
    bool runAfterSecuredPin(const std::function<bool()>& operation);

    std::unique_ptr<TCOS30TSmCahnnel> channel;
    BYTE channelEstablished = false;
    BYTE sendThroughSm = false;
};
