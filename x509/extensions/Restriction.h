// The restriction ("1 3 36 8 3 8"): the value text of its directory string.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class Restriction : public Extension {
public:
    // Frame with "Restriction" and "1 3 36 8 3 8"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string restriction;
};
