// The authority key identifier ("2 5 29 35"): key identifier [0], issuer names [1] and serial
// number [2] of the issuing certificate, each with its presence flag. The class text passed to
// the frame is spelt "AuhtorityKeyIdentifier".
#pragma once

#include "x509/cert/GeneralName.h"
#include "x509/extensions/Extension.h"

#include <string>

class AuthorityKeyIdentifier : public Extension {
public:
    // Frame with "AuhtorityKeyIdentifier" and "2 5 29 35"; then the value is decoded.
    bool init(const ASN1Object& entry);
    bool setExtnValue(const ASN1Object& value) override;

    std::string keyIdentifier;                 // [0], hex octets
    GeneralNames authorityCertIssuer;          // [1]
    std::string authorityCertSerialNumber;     // [2] decoded as an INTEGER
    std::string authorityCertSerialNumberHex;  // [2] as hex octets, no trailing blank
    bool hasKeyIdentifier = false;
    bool hasAuthorityCertIssuer = false;
    bool hasAuthorityCertSerialNumber = false;
};
