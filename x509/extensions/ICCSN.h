// The card serial number ("1 3 36 8 3 6"), read from the raw value octets: octets 1-2 and 3-5 as
// IA5String texts, octets 6 onwards as an INTEGER; each text empty when the value is too
// short for it.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class ICCSN : public Extension {
public:
    // Frame with "ICCSN" and "1 3 36 8 3 6"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string prefixText;
    std::string middleText;
    std::string serialNumber;
};
