// The name constraints ("2 5 29 30"): the permitted [0] and excluded [1] subtree parts, each a
// GeneralSubtree record.
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>

// One constraint part: the names of the tagged subtree list with its minimum and maximum.
// A plain record, copied deeply.
class GeneralSubtree {
public:
    // Reads one part: `minimum` becomes "0" and `available` false, `base` comes from element 0,
    // the INTEGER elements after it give `minimum` ([0]) and `maximum` ([1]); `available` is
    // set at the end.
    void init(const ASN1Object& node);

    bool available = false;
    GeneralNames base;
    std::string minimum;
    std::string maximum;
};

class NameConstraints : public Extension {
public:
    // Frame with "NameConstraints" and "2 5 29 30"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    GeneralSubtree permittedSubtrees;
    GeneralSubtree excludedSubtrees;
};
