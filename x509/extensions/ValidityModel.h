// The validity model ("1 3 6 1 4 1 8301 3 5"): chain model ("1 3 6 1 4 1 8301 3 5 1", "kette")
// or shell model ("1 3 6 1 4 1 8301 3 5 2", "schale").
#pragma once

#include "x509/extensions/Extension.h"

class ValidityModel : public Extension {
public:
    // Frame with "ValidityModel" and "1 3 6 1 4 1 8301 3 5"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // SEQUENCE { model OBJECT IDENTIFIER, info OPTIONAL }. False, without `available`, for
    // another model or another structure.
    bool setExtnValue(const ASN1Object& value) override;

    bool chainModel = false;
};
