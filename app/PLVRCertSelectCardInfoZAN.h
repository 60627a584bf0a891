// PLVRCertSelectCardInfoZAN: the card-information group of the main window's certificate page.
// A selected user certificate shows the current reader card's name and the certificate's
// reader; an issuer certificate keeps what the last user certificate showed.
#pragma once

#include "views/CertSelectCardInfoZAN.h"

class PalvorinMfcGui;

class PLVRCertSelectCardInfoZAN : public CertSelectCardInfoZAN {
public:
    // The main GUI object is not owned and outlives the content.
    explicit PLVRCertSelectCardInfoZAN(PalvorinMfcGui* owner) : owner(owner) {}

    void setSelection(const CardSignerKeyInfo& key, bool isUserCertificate) override;

private:
    PalvorinMfcGui* owner;
};
