// The object sets of the three supported directory files, in record order:
// CertificateSet (CDF and trusted CDF), PrivateKeySet (PrKDF) and AuthObjectSet (AODF).
//
// `parse` takes one record. A context-specific record is another kind of object (attribute,
// SPKI or WTLS certificates, EC keys, biometric authentication, ...): it is skipped with the
// trace line "tag=%d" and the result is true. Any other record is parsed as the set's own
// kind and appended when that succeeds.
#pragma once

#include "cards/pkcs15/PKCS15Object.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <vector>

class ASN1Object;

namespace Pkcs15 {

using X509CertificateObject = CertificateObject<X509CertificateAttributes>;
using PrivateRSAKeyObject = PrivateKeyObject<PrivateRSAKeyAttributes>;
using PinObject = AuthenticationObject<PinAttributes>;

class CertificateSet : public RPData {
public:
    bool parse(TraceContext* caller, const ASN1Object& record);

    std::vector<RP<X509CertificateObject>> objects;
};

class PrivateKeySet : public RPData {
public:
    bool parse(TraceContext* caller, const ASN1Object& record);

    std::vector<RP<PrivateRSAKeyObject>> objects;
};

class AuthObjectSet : public RPData {
public:
    bool parse(TraceContext* caller, const ASN1Object& record);

    std::vector<RP<PinObject>> objects;
};

}  // namespace Pkcs15
