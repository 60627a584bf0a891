// The small value types of PKCS#15 object attributes: Identifier (an object's iD or authId),
// Label (the object's name) and Reference (a key or PIN reference, kept as the content
// octets of its INTEGER exactly as they stand on the card, a leading 00 included).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"
#include "foundation/core/UniString.h"

class ASN1Object;

namespace Pkcs15 {

class Identifier : public RPData {
public:
    // The node must be an OCTET STRING ("Expected octet-string").
    bool parse(TraceContext* caller, const ASN1Object& node);
    // The identifier that opens a SEQUENCE of attributes, recorded in the caller's own scope:
    // the node must be a SEQUENCE ("no sequence"); an empty one leaves the identifier empty.
    bool parseFirstOf(TraceContext* scope, const ASN1Object& sequence);
    bool getValue(ByteBuffer& out) const;
    bool operator==(const Identifier& other) const { return bytes == other.bytes; }

    ByteBuffer bytes;
};

class Label : public RPData {
public:
    Label() = default;
    explicit Label(const UniString& text) : text(text) {}

    UniString text;
};

class Reference : public RPData {
public:
    // The node's content octets, once the ASN.1 layer could decode its value ("can't decode
    // int" otherwise).
    bool parse(TraceContext* caller, const ASN1Object& node);

    ByteBuffer bytes;
};

}  // namespace Pkcs15
