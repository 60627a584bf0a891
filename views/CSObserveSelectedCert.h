// The observer of the selected certificate: the certificate selection tells each registered
// observer (the PIN page, the card-information page) of every selection change and every refill.
#pragma once

#include "cardservice/CardSignerInfo.h"

class CSObserveSelectedCert {
public:
    virtual ~CSObserveSelectedCert() = default;
    // A certificate was selected: `key` is the key part of its signer record; `isUserCertificate`
    // is true for a row of the user list and false for a row of the issuer list.
    virtual void setSelection(const CardSignerKeyInfo& key, bool isUserCertificate) = 0;
    // No certificate is selected.
    virtual void clearSelection() = 0;
};
