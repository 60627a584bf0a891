// The authority information access ("1 3 6 1 5 5 7 1 1"): one AccessDescription (method and
// location) per element of the value.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <vector>

// One access method with its location. A plain record, copied deeply.
class AccessDescription {
public:
    void init(const ASN1Object& node);

    ObjectIdentifier accessMethod;
    GeneralName accessLocation;
};

class AuthorityInfoAccess : public Extension {
public:
    // Empties `accessDescriptions`, then the frame with "AuthorityInfoAccess" and
    // "1 3 6 1 5 5 7 1 1" and the value.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::vector<AccessDescription> accessDescriptions;
};
