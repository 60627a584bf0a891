// The policy mappings ("2 5 29 33"): entry i of both lists comes from the i-th mapping, so both
// lists always have the same length; a failed mapping leaves both empty.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "x509/extensions/Extension.h"

#include <vector>

class PolicyMappings : public Extension {
public:
    // Frame with "PolicyMappings" and "2 5 29 33"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::vector<ObjectIdentifier> issuerDomainPolicies;
    std::vector<ObjectIdentifier> subjectDomainPolicies;
};
