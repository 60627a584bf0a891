// The private-key usage period ("2 5 29 16"): the decoded texts of the implicitly tagged [0] and
// [1] times (hex renderings of the time characters); either may stay empty.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class PrivateKeyUsagePeriod : public Extension {
public:
    // Frame with "PrivateKeyUsagePeriod" and "2 5 29 16"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string notBefore;
    std::string notAfter;
};
