// The subject key identifier ("2 5 29 14"): the decoded OCTET STRING as hex octets.
#pragma once

#include "x509/extensions/Extension.h"

#include <string>

class SubjectKeyIdentifier : public Extension {
public:
    // Frame with "SubjectKeyIdentifier" and "2 5 29 14"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string keyIdentifier;
};
