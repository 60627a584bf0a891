// Pkcs15::CommonObjectAttributes: what every PKCS#15 object carries first.
//
//     CommonObjectAttributes ::= SEQUENCE { label Label OPTIONAL, flags CommonObjectFlags
//         OPTIONAL, authId Identifier OPTIONAL, userConsent ..., accessControlRules ... }
//
// Label, flags and authentication id are kept; the rest is skipped.
#pragma once

#include "cards/pkcs15/FlagSet.h"
#include "cards/pkcs15/Identifier.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;

namespace Pkcs15 {

class CommonObjectAttributes {
public:
    bool parse(TraceContext* caller, const ASN1Object& node);

    RP<Label> label;               // empty: none
    RP<CommonObjectFlags> flags;   // empty: none
    RP<Identifier> authId;         // empty: none
};

}  // namespace Pkcs15
