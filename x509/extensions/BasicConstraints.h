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
    // Sequence für BasicConstraints"). Element 0's
    // content decoded as a BOOLEAN, whatever its tag, gives `cA` ("Kein Boolean" when it does
    // not decode); element 1's content decoded as an INTEGER gives `pathLenConstraint`
    // ("Kein Integer"). An empty SEQUENCE gives an available object with `cA` false.
    bool setExtnValue(const ASN1Object& value) override;

    bool cA = false;
    std::string pathLenConstraint;
};
