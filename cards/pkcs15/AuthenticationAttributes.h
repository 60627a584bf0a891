// The attributes of PIN objects:
//
//     CommonAuthenticationObjectAttributes ::= SEQUENCE { authId Identifier, ... }
//     PinAttributes ::= SEQUENCE { pinFlags PinFlags, pinType PinType, minLength INTEGER,
//         storedLength INTEGER, maxLength INTEGER OPTIONAL, pinReference [0] Reference
//         DEFAULT 0, padChar OCTET STRING OPTIONAL, lastPinChange GeneralizedTime OPTIONAL,
//         path Path OPTIONAL, ... }
//
// Some cards leave out the inner SEQUENCE: the [1] element then holds the PIN attributes'
// elements directly, the PIN flags first.
#pragma once

#include "cards/pkcs15/FlagSet.h"
#include "cards/pkcs15/Identifier.h"
#include "cards/pkcs15/Path.h"
#include "cards/pkcs15/PinType.h"
#include "cards/pkcs15/Ref2BuiltIn.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <string>

class ASN1Object;

namespace Pkcs15 {

class CommonAuthenticationObjectAttributes {
public:
    // The node must be a SEQUENCE ("no sequence"); its first element is the identifier.
    bool parse(TraceContext* caller, const ASN1Object& node);

    Identifier authId;
};

class PinAttributes {
public:
    // `node` is the attributes' SEQUENCE, `wrapper` the [1] element around it.
    bool parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& wrapper);

    RP<PinFlags> pinFlags = new PinFlags();
    PinType pinType;
    int minLength = 0;
    int storedLength = 0;
    RP<Ref2BuiltIn<int>> maxLength;           // empty: absent
    RP<Reference> pinReference = new Reference();
    ByteBuffer padChar;
    std::string lastPinChange;
    RP<Path> path;                            // empty: absent
};

}  // namespace Pkcs15
