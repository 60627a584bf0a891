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
    // SEQUENCE { method OBJECT IDENTIFIER, location GeneralName }. Throws BaseException
    // "no asn1 secquence", "element count != 2" (none or more than two elements), "location
    // failed" (any exception of the general-name reader, also a missing second element) or
    // CertParseError for a method that is no OBJECT IDENTIFIER.
    void init(const ASN1Object& node);

    ObjectIdentifier accessMethod;
    GeneralName accessLocation;
};

class AuthorityInfoAccess : public Extension {
public:
    // Empties `accessDescriptions`, then the frame with "AuthorityInfoAccess" and
    // "1 3 6 1 5 5 7 1 1" and the value.
    bool init(const ASN1Object& entry);
    // Content octets that are no ASN.1 throw "content octets not asn1"; a description that
    // fails empties the list and its message is thrown again. The node's own type is not tested.
    bool setExtnValue(const ASN1Object& value) override;

    std::vector<AccessDescription> accessDescriptions;
};
