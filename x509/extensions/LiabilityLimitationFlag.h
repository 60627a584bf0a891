// The liability-limitation flag ("0 2 262 1 10 12", also "0 2 262 1 10 12 0"): true when the
// value is the BOOLEAN TRUE.
#pragma once

#include "x509/extensions/Extension.h"

class LiabilityLimitationFlag : public Extension {
public:
    // Frame with "LiabilityLimitationFlag" and "0 2 262 1 10 12", accepting "0 2 262 1 10 12 0"
    // as well (alternativeOid); then `flag` is cleared and the value decoded.
    bool init(const ASN1Object& entry);
    // A value that is no BOOLEAN in DER (x509/extensions/Extension.h booleanValue) throws a
    // BaseException with an empty text.
    bool setExtnValue(const ASN1Object& value) override;

    bool flag = false;
};
