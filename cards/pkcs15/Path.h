// Pkcs15::Path: a PKCS#15 path (file identifiers, optionally from the MF) with the optional
// index and length of the part of the file that is meant.
//
//     Path ::= SEQUENCE { path OCTET STRING, index INTEGER OPTIONAL, length [0] INTEGER OPTIONAL }
//
// Index and length come from the card: getValidRange refuses negative values and any range
// that does not lie inside the file, without ever computing past the int range.
#pragma once

#include "cards/pkcs15/Ref2BuiltIn.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

class ASN1Object;

namespace Pkcs15 {

class Path : public RPData {
public:
    Path() = default;
    explicit Path(const ByteBuffer& bytes) : bytes(bytes) {}

    // Reads a Path SEQUENCE; any other element than the three of the structure fails the
    // parse ("unknown field"), as do a length without index and an index without length.
    bool parse(TraceContext* caller, const ASN1Object& node);
    // A path of fewer than two bytes fails with "Null Path"; otherwise `absolute` tells
    // whether it starts with 3F 00.
    bool isAbsolute(TraceContext* caller, bool& absolute) const;
    // Cuts the file's bytes to index and length; unchanged without index.
    bool getValidRange(TraceContext* caller, ByteBuffer& fileBytes) const;
    // A hex dump of the path bytes into the scope's trace.
    void dump(TraceContext* scope) const;

    ByteBuffer bytes;
    RP<Ref2BuiltIn<int>> index;   // empty: absent
    RP<Ref2BuiltIn<int>> length;  // empty: absent
};

}  // namespace Pkcs15
