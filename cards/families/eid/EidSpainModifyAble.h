// EidSpainModifyAble: the family base of the Spanish national identity card (family number 13,
// one module: 0x0D0000C0, "EidSpain (DS)").
//
// The card speaks T=0 only: isProtocolT0 always answers true, so no command carries a trailing
// Le and every answer of 61 xx is fetched with GET RESPONSE. It selects by its own rules:
//   the MF                 by the DF name "Master.File" (00 A4 04 00 0B …), FCI dropped
//   a DF by file id        00 A4 00 00 02 fid, FCI dropped
//   a DF by name           00 A4 04 00 Lc name, FCI dropped
//   an EF                  00 A4 00 00 02 fid; the size is in value bytes 3 and 4 of tag 85
//                          of the FCI, at most 65000
//
// Files:
//   DF A0 00 00 00 63 "PKCS-15"   the signature directory; EF 50 32 holds tags 14 and 04,
//                                 whose values make the UID (0D 00 14-value 04-value)
//   DF 3F 00 60 61 (certPath)     EF 70 01: the signature certificate as a zlib stream, found
//                                 at the first position from which it inflates
//
// PINs: PIN 00, 4 to 16 ASCII characters; CHANGE REFERENCE DATA goes with class 90 and the
// data 01 <old length> <old PIN> <new length> <new PIN>. The signature is the card's own pair
// 90 58 00 00 80 <128-byte block> and 90 5A 80 01 80 (the block is the data padded with PKCS#1
// block type 1, or 128 bytes of data as they are).
//
// Status bits: 0x1000 on success, 0x8000 for a refused EF selection, 0x800000 after them
// whenever an operation fails. Every operation traces in the scope
// "EidSpainModifyAble::<operation>".
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class EidSpainModifyAble : public CardFamilyBase {
public:
    // The family code of the basic card type (ATR row 29) and the card id of its module.
    static constexpr DWORD familyCode = 0x0D000000;
    static constexpr DWORD signatureCardId = 0x0D0000C0;
    // Files whose FCI announces more are refused.
    static constexpr int maxFileSize = 65000;
    // The block of the signature command 90 58 (its Lc is fixed at 80).
    static constexpr int signBlockLength = 128;

    ~EidSpainModifyAble() override;

    // The plain form: marks the card initialised.
    bool initCard() override;
    // The DF "Master.File", then SELECT of file id 00 00 (its status word is only traced), then
    // CHANGE REFERENCE DATA 90 24 00 <ref> with the old and the new PIN, both lengths tested.
    bool changePin(const SecretUniString& oldPin, const SecretUniString& newPin) override;
    // The zlib stream in efSignCert (in certPath, else in the signature directory) inflated from
    // the first position that decodes ("Decoded Cert at pos %i", 0x1000). True in every case:
    // without a certificate cert is empty and 0x800000 is reported.
    bool readSignCert(ByteBuffer& cert) override;
    bool cardCapability2() override;
    bool isVerifyAbleKl23() override;
    // initCard, then the DF "Master.File" with FCI (dropped).
    bool selectMaster() override;
    // The WithInfo forms, the FCI dropped.
    bool selectDirectory(const CardFileId& fileId) override;
    bool selectDirectoryAb(const ByteBuffer& dfName) override;
    bool selectFile(const CardFileId& fileId) override;
    // 00 A4 00 00 02 fid; the FCI (with its status word) after GET RESPONSE. 0x1000; refused:
    // 0x8000, 0x800000.
    bool selectFileWithInfo(const CardFileId& fileId, ByteBuffer& fci) override;
    // Value bytes 3 and 4 (big-endian) of the first tag 85 of the FCI; the tag needs five value
    // bytes; a size above 65000 fails ("file size %d to great"), size keeping it.
    bool getFileSize(const CardFileId& fileId, int& size) override;
    // 0D 00, the value of the first tag 14 and of the first tag 04 of EF 50 32 in the PKCS#15
    // application. False without a report when the file or a tag is missing.
    bool readUID(ByteBuffer& uid) override;
    // The module 0x0D0000C0; any other id leaves the module unusable.
    bool setToMod(SignMod* mod, const CardTypeEntry& type) override;
    // Always true: the card speaks T=0 only.
    bool isProtocolT0() override;
    // 90 58 00 00 80 with the 128-byte block, then 90 5A 80 01 80 and GET RESPONSE; the module is
    // not used. Data that does not make a block of 128 bytes (more than 128 bytes, or too long
    // for the padding) is refused before anything is sent.
    bool modSign(const SignMod& mod, const ByteBuffer& data, ByteBuffer& result) override;

protected:
    explicit EidSpainModifyAble(HWSlotHandler* slotHandler);
};
