// CardTCos2030ModifyAble: what the TCOS 2 family (CardTelesecModifyAble) and the TCOS 3.0
// family share.
//
// - PIN status and retry counter from VERIFY without data (00 20 00 <pin.reference>) in the
//   signature directory: 63 Cx gives x tries, 69 83 a blocked PIN (0 tries), 69 85 a PIN still
//   in its delivery state (it waits for its first initialisation).
// - The UID: data object 5A of EF 2F 02 under the MF, prefixed by 02 00.
// - The directory lists of the proprietary command 80 AA (P1 01: the DFs, 02: the EFs of the
//   current directory), each a run of 2-byte file ids.
// - findCert: which of the two certificate files of a NetKey module holds a certificate.
// - The PIN-pad templates: verification 00 20 00 <pin.reference>, change 00 24 00
//   <pin.reference> (old PIN at 6, new PIN appended); initialisation refused.
// - The module's public key (CardKeyFileFamily); the file reader is each family's.
// - selectMaster is the common one (initCard, then 3F 00).
//
// Every operation traces in the scope "CardTCos2030ModifyAble::<operation>".
#pragma once

#include "cards/families/common/CardKeyFileFamily.h"

class CardTCos2030ModifyAble : public CardKeyFileFamily {
public:
    ~CardTCos2030ModifyAble() override;

    using AllCards::getSecureInitPinBytes;

    // Refused: false.
    bool getSecureInitPinBytes(SecureChangePinInfo& info) override;
    // 00 24 00 <pin.reference>, old PIN at 6, new PIN at 0 (appended), format 0, whether or not
    // the PIN is padded; true.
    bool getSecureChangeBytes(SecureChangePinInfo& info) override;
    // 00 20 00 <pin.reference>, position 6, format 0.
    bool getSecureVerifyBytes(SecureVerifyPinInfo& info) override;
    // The retry counter of the module's PIN by VERIFY without data in the signature directory:
    // 63 Cx gives x, 69 83 gives 0 (0x1000 and true for both); anything else -1, 0x800000 and
    // false. Traces "FBZ = %i\n".
    bool getFbz(int& remaining) override;
    // VERIFY without data in the signature directory: 69 85 means the PIN still waits for its
    // initialisation (mustInit true), any other status word that it is initialised; 0x1000
    // and true for both. An answer that is not exactly a status word, or no signature
    // directory: 0x800000 and false.
    bool mustPinInitialize(bool& mustInit) override;
    // 02 00 followed by the value of data object 5A in EF 2F 02 of the MF (replacing uid).
    bool readUID(ByteBuffer& uid) override;
    // 80 AA 02 00 00 / 80 AA 01 00 00: the file ids of the current directory's EFs / DFs, an
    // answer of 90 00 with an even length.
    bool listChildEfs(ByteBuffer& fileIds) override;
    bool listChildDfs(ByteBuffer& fileIds) override;

    // For the NetKey modules 0x02000014, 0x02000015 and 0x02000016 only: the first of the two
    // certificate files 43 31 / 43 32, 43 71 / 43 72 or 43 B1 / 43 B2 in the module's
    // application (selected by DF name) whose first byte is not FF becomes the module's
    // efSignCert ("changing cert from (%.2X %.2X) to (%.2X %.2X)"). False, the module
    // unchanged, for a null module, another card id, no application or neither file filled.
    bool findCert(SignMod* module);

protected:
    explicit CardTCos2030ModifyAble(HWSlotHandler* slotHandler);

    // The family's key record file in the selected directory: the modulus in record 1 and the
    // exponent in record 2, each without its first `prefixBytes` bytes and its leading zero
    // bytes. Traces "readPublicRsaKey ()", "readFileBinary () failed" for a file of fewer than
    // two records, and the two values. False (both empty) when either is empty.
    bool readKeyRecords(CwlInvocation* scope, const CardFileId& fileId, int prefixBytes, ByteBuffer& modulus,
                        ByteBuffer& exponent);

private:
    // The status word of VERIFY without data in the signature directory: false when the
    // directory cannot be selected or the answer is not exactly two bytes.
    bool pinStatus(CwlInvocation* scope, BYTE& sw1, BYTE& sw2);
    bool listChildren(CwlInvocation* scope, BYTE kind, ByteBuffer& fileIds);
};
