// The basic-constraints extension ("2 5 29 19"): whether the subject is a CA, and the
// path-length limit as decoded text.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class BasicConstraints : public Extension {
public:
    // Frame with "BasicConstraints" and "2 5 29 19"; then `cA` and `pathLenConstraint` are
    // cleared and the value decoded.
    bool init(const ASN1Object& entry);
    // The value must be a constructed SEQUENCE in DER (Extension::parseDerValue; "Keine
    // Sequence für BasicConstraints"). Element 0, when it is the universal BOOLEAN, gives `cA`
    // ("Kein Boolean" when it is not in DER, the one octet FF or 00, or when anything else
    // stands there); element 1, an INTEGER of 0 or more in its fewest octets, gives
    // `pathLenConstraint` as decimal digits ("Kein Integer" for a negative, padded or empty
    // one). An empty SEQUENCE gives an available object with `cA` false.
    bool setExtnValue(const ASN1Object& value) override;

    bool cA = false;
    std::string pathLenConstraint;
};
