// CardKeyFileFamily: the family base of the cards whose module keys lie in public-key files
// that the family reads in its own way: TCOS 2 and TCOS 3.0 (through CardTCos2030ModifyAble),
// SECCOS, CardOS 4.3, STARCOS 3.x and STARCOS 3.2. They share one readPublicRsaKey of the
// module and each gives its file reader, the second form of readPublicRsaKey, which is the
// first virtual operation after modSign:
//
//     class CardSeccosModifyAble : public CardKeyFileFamily {
//     public:
//         using CardKeyFileFamily::readPublicRsaKey;   // the module form stays visible
//         bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) override;
//     };
#pragma once

#include "cards/families/common/CardFamilyBase.h"

class CardKeyFileFamily : public CardFamilyBase {
public:
    ~CardKeyFileFamily() override;

    // The module's key: false without a report when efPublicKey is 00 00; the signature
    // directory (failure: 0x800000); the family's file reader on efPublicKey; on success the
    // key is kept (setPublicRsaKey) and 0x1000 reported, on failure 0x800000.
    bool readPublicRsaKey(ByteBuffer& modulus, ByteBuffer& exponent) override;

    // 125: the modulus and exponent in a public-key file of the selected directory; false when
    // the file holds none.
    virtual bool readPublicRsaKey(const CardFileId& fileId, ByteBuffer& modulus, ByteBuffer& exponent) = 0;

protected:
    explicit CardKeyFileFamily(HWSlotHandler* slotHandler);
};
