// The declaration of majority ("1 3 36 8 3 5"): one of three alternatives, [0] not younger than,
// [1] full age at a country, [2] date of birth, with a flag telling which was read.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

class DeclarationOfMajority : public Extension {
public:
    // Frame with "DeclarationOfMajority" and "1 3 36 8 3 5"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // Chooses by the value's tag number; another tag reads nothing and still sets
    // `available`. A choice that does not read throws a BaseException with an empty text.
    bool setExtnValue(const ASN1Object& value) override;

    // One line per choice read: not younger than; full age (set or not set) and country;
    // date of birth.
    void getText(bool& ok, std::vector<std::wstring>& lines) const;

    bool hasNotYoungerThan = false;
    bool hasFullAgeAtCountry = false;
    bool hasDateOfBirth = false;
    std::string notYoungerThan;  // [0] content decoded as an INTEGER
    bool fullAge = false;        // [1]
    std::string country;         // [1]
    std::string dateOfBirth;     // [2] content decoded as a GeneralizedTime
};
