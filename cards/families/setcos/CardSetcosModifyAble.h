// CardSetcosModifyAble: the family base of the SETCOS cards (family number 5), in this program
// the one T-KARVO signature card (card id 0x0500003A, CardSetecTkarvo).
//
// - The protocol is settled once per connection (the ISO layer's probe; its result stands).
// - PINs travel as ASCII characters in 8-byte blocks filled with 00: VERIFY 00 20 00 <ref> 08,
//   CHANGE REFERENCE DATA 00 24 00 <ref> 10 with the old and the new PIN block. The card offers
//   no PIN-pad templates.
// - The retry counter is the answer to VERIFY without data (63 Cx: x tries, 69 83: none).
// - The signature is MSE SET 00 22 81 B6 (key by tag 84, SHA-1 by 80 01 12), PSO HASH
//   00 2A 90 81 with the 20 hash bytes and PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A 80; every
//   other signType authenticates: MSE SET 00 22 41 A4, INTERNAL AUTHENTICATE 00 88 10 00.
// - 80 AA 00 02 / 80 AA 00 01 list the file ids of the current directory's EFs / DFs.
//
// Status bits: 0x1000 on success, 0x41000 for an accepted PIN, 0x20000 for a wrong one (63 Cx),
// 0x10000 for a blocked PIN (69 83), and 0x800000 after them whenever an operation fails. Every
// operation traces in the scope "CardSetcosModifyAble::<operation>" (the directory lists in
// the scopes of the TCOS 2 family's lists); PIN values never reach the trace.
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class CardSetcosModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 7).
    static constexpr DWORD familyCode = 0x05000000;
    // PIN lengths of the module; a PIN block is always this long.
    static constexpr int pinMinLength = 6;
    static constexpr int pinMaxLength = 8;
    static constexpr int pinBlockLength = 8;

    ~CardSetcosModifyAble() override;

    using AllCards::getSecureInitPinBytes;

    // The family protocol form: getProtocollType once per connection.
    bool initCard() override;
    // getSecureChangeBytes.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // No PIN-pad templates: false, nothing traced.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // modChangePin of the module's PIN.
    bool initPin(const SecretUniString& transportPin, const SecretUniString& newPin) override;
    // modVerify of the module's PIN (in whatever directory is selected).
    bool verify(const SecretUniString& pin) override;
    // modChangePin of the module's PIN.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // VERIFY without data in the signature directory: 63 Cx gives x, 69 83 gives 0; any other
    // answer fails with remaining -1.
    bool getFbz(int& remaining) override;
    // Without PIN: "sign ()", always the signature directory, modSign, the MF when asked.
    bool sign(const ByteBuffer& data, ByteBuffer& signature, bool selectMasterAfter) override;
    // With PIN: the signature directory, modVerify, modSign when the PIN was accepted; the MF in
    // every case. The result is modSign's.
    bool sign(const SecretUniString& pin, const ByteBuffer& data, ByteBuffer& signature) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    bool isChangePinAbleKl23() override;
    // 80 AA 00 02 00 (and Le 00 unless T=0): the EF ids of the current directory, two bytes each.
    bool listChildEfs(ByteBuffer& fileIds) override;
    // 80 AA 00 01 00 (and Le 00 unless T=0): the DF ids.
    bool listChildDfs(ByteBuffer& fileIds) override;
    // The SETCOS module table (card id 0x0500003A).
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // The SETCOS status-word texts, each beginning with a blank and ending with a line feed.
    bool getSwText(const ByteBuffer& response, UniString& text) override;
    // signType 0: MSE SET, PSO HASH of the data's last 20 bytes, PSO COMPUTE DIGITAL SIGNATURE;
    // any other: MSE SET and INTERNAL AUTHENTICATE of the data.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

    // VERIFY 00 20 00 <ref> 08 with the PIN block, after the length check.
    bool modVerify(const CardModPin& pin, const SecretUniString& value);
    // CHANGE REFERENCE DATA 00 24 00 <ref> 10 with the old and the new PIN block, in the
    // signature directory.
    bool modChangePin(const CardModPin& pin, const SecretUniString& oldPin, const SecretUniString& newPin);

protected:
    explicit CardSetcosModifyAble(HWSlotHandler* slotHandler);

    // The protocol initCard settled (T=0 when the probe failed).
    int setcosProtocol = PROTOCOLL_UNDEFINED;

private:
    bool listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds);
};
