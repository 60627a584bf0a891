// CardSTrust: the S-Trust profiles of the STARCOS 2 cards, one object per card id 0x03000036
// (DS) and 0x03000037 (AUTH), in the PKCS#15 application A0 00 00 00 63 "PKCS-15". Both
// modules share one certificate file, EF 43 00, which holds several DER objects; the slice that
// is the module's certificate is named by the PKCS#15 directories of the application:
//   EF 44 00  private keys: per key an object with INTEGER 00 <keyId> and the key's id (04)
//   EF 44 04  certificates: per certificate an object with its id (04) and, in [1] (A1), the
//             offset in EF 43 00 (INTEGER) and the size ([0], tag 80)
// A card without them holds the certificate as the fourth object of EF 43 00.
#pragma once

#include "cards/families/starcos/CardStarcosModifyAble.h"

class CardSTrust : public CardStarcosModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table.
    CardSTrust(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardSTrust() override;

    // The module's certificate: the slice of EF 43 00 that getSignCertOffsetAndSize names, or,
    // when the directories do not name one, the fourth DER object of the file (objects in the
    // long length forms 81 and 82 only). 0x1000 on success, 0x800000 on failure.
    bool readSignCert(ByteBuffer& cert) override;

    // Where the module's certificate lies in EF 43 00: kept in the module once found
    // (signCertOffset, signCertSize), else looked up in EF 44 00 and EF 44 04 of the signature
    // directory. The size is above 0 and the slice ends within the int range.
    bool getSignCertOffsetAndSize(int& offset, int& size);

private:
    // The lookup in the directories; false when they do not name the certificate.
    bool findSignCertInDirectories(CwlInvocation* scope, int& offset, int& size);
    // The fourth DER object of efSignCert (the directory selected).
    bool walkToFourthObject(CwlInvocation* scope, ByteBuffer& cert);
};
