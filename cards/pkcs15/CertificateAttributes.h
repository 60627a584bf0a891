// The attributes of certificate objects:
//
//     CommonCertificateAttributes ::= SEQUENCE { iD Identifier, authority BOOLEAN DEFAULT FALSE,
//         identifier ..., certHash [0] ..., ... }
//     X509CertificateAttributes ::= SEQUENCE { value ObjectValue { Certificate },
//         subject ..., issuer [0] ..., serialNumber ..., ... }
//
// Only the identifier and the value are kept.
#pragma once

#include "cards/pkcs15/Identifier.h"
#include "cards/pkcs15/ObjectValue.h"
#include "foundation/core/ContextCpp.h"

class ASN1Object;

namespace Pkcs15 {

class CommonCertificateAttributes {
public:
    // The node must be a SEQUENCE ("no sequence"); its first element is the identifier.
    bool parse(TraceContext* caller, const ASN1Object& node);

    Identifier iD;
};

class X509CertificateAttributes {
public:
    // `node` is the attributes' SEQUENCE, `wrapper` the [1] element around it. Its first
    // element is the value; without one the value stays empty (getReference then answers
    // "Unexpected problem").
    bool parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& wrapper);

    ObjectValue value;
};

}  // namespace Pkcs15
