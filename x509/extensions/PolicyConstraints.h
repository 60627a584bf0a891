// The policy constraints ("2 5 29 36"): two lists of decoded texts of equal length, an empty
// text where an element is missing; a failed element leaves both empty.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>
#include <vector>

class PolicyConstraints : public Extension {
public:
    // Frame with "PolicyConstraints" and "2 5 29 36"; then both lists are emptied and the value
    // decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    // The value is a SEQUENCE of SEQUENCEs of at most two elements, one entry per inner
    // SEQUENCE, or the RFC 5280 SEQUENCE of primitive [0] and/or [1] INTEGERs, which gives one
    // entry. Any other shape throws BaseException("") and leaves both lists empty.
    std::vector<std::string> requireExplicitPolicy;
    std::vector<std::string> inhibitPolicyMapping;
};
