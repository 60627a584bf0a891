// The public-key reference ("1 3 36 8 3 7"): the decoded OCTET STRING as hex octets.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class PKReference : public Extension {
public:
    // Frame with "PKReference" and "1 3 36 8 3 7"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // A value that is no OCTET STRING throws a BaseException with an empty text.
    bool setExtnValue(const ASN1Object& value) override;

    std::string reference;
};
