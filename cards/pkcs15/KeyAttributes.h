// The attributes of private RSA key objects:
//
//     CommonKeyAttributes ::= SEQUENCE { iD Identifier, usage KeyUsageFlags, native BOOLEAN
//         DEFAULT TRUE, accessFlags ... OPTIONAL, keyReference Reference OPTIONAL, ... }
//     PrivateRSAKeyAttributes ::= SEQUENCE { value ObjectValue { RSAPrivateKey } (a Path),
//         modulusLength INTEGER, keyInfo ... OPTIONAL, ... }
//
// The subclass attributes (CommonPrivateKeyAttributes, [0]) are skipped by the object parser.
#pragma once

#include "cards/pkcs15/FlagSet.h"
#include "cards/pkcs15/Identifier.h"
#include "cards/pkcs15/Path.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;

namespace Pkcs15 {

class CommonKeyAttributes {
public:
    // The node must be a SEQUENCE ("no sequence"): identifier, usage, and every universal
    // INTEGER after them as key reference (the last one counts). An empty SEQUENCE parses.
    bool parse(TraceContext* caller, const ASN1Object& node);

    Identifier iD;
    RP<KeyUsageFlags> usage = new KeyUsageFlags();
    bool native = true;         // not read from the card
    RP<Reference> keyReference; // empty: none
};

// Never filled: the object parser skips the subclass attributes.
class CommonPrivateKeyAttributes : public RPData {};

class PrivateRSAKeyAttributes {
public:
    // Fewer than two elements fail without a text; a path that does not parse is dropped; a
    // modulus length that is no INTEGER (or lies outside int) records "INTEGER expected" and
    // leaves 0, and the parse still succeeds.
    bool parse(TraceContext* caller, const ASN1Object& node, const ASN1Object& wrapper);

    RP<Path> path;          // empty: none
    int modulusLength = 0;
};

}  // namespace Pkcs15
