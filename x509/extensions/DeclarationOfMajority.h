// The declaration of majority ("1 3 36 8 3 5"): one of three alternatives, [0] not younger than,
// [1] full age at a country, [2] date of birth, with a flag telling which was read.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class DeclarationOfMajority : public Extension {
public:
    // Frame with "DeclarationOfMajority" and "1 3 36 8 3 5"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    bool hasNotYoungerThan = false;
    bool hasFullAgeAtCountry = false;
    bool hasDateOfBirth = false;
    std::string notYoungerThan;  // [0] content decoded as an INTEGER
    bool fullAge = false;        // [1]
    std::string country;         // [1]
    std::string dateOfBirth;     // [2] content decoded as a GeneralizedTime
};
