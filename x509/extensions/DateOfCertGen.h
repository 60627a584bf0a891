// The date of certificate generation ("1 3 36 8 3 1"): the decoded GeneralizedTime.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class DateOfCertGen : public Extension {
public:
    // Frame with "DateOfCertGen" and "1 3 36 8 3 1"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // A value that does not decode throws a BaseException with an empty text.
    bool setExtnValue(const ASN1Object& value) override;

    std::string dateOfCertGen;
};
