// The monetary limit ("1 3 36 8 3 4"), also embedded in QCStatement: currency (a PrintableString,
// or the ISO 4217 code of a number), amount and exponent as decoded texts. The limit is
// amount times ten to the power exponent.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class MonetaryLimit : public Extension {
public:
    // Frame with "MonetaryLimit" and "1 3 36 8 3 4"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string currency;
    std::string amount;
    std::string exponent;
};
