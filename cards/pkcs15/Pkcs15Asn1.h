// Small ASN.1 helpers of the PKCS#15 parsers: identifier tests with the class taken into
// account, checked integer conversion of the ASN.1 layer's decimal texts, and trace dumps.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/ContextCpp.h"

#include <string>

class ASN1Object;

namespace Pkcs15 {

enum TagClass { CLASS_UNIVERSAL = 0, CLASS_APPLICATION = 1, CLASS_CONTEXT = 2, CLASS_PRIVATE = 3 };

int tagClass(const ASN1Object& node);
int tagNumber(const ASN1Object& node);
bool isContextSpecific(const ASN1Object& node);
// Class and tag number both match.
bool hasTag(const ASN1Object& node, int cls, int number);

// A decimal text read the way atoi reads it (leading white space, an optional sign, the
// digits up to the first other character; no digits give 0), except that a value outside
// int is refused: false, out unchanged.
bool decimalToInt(const std::string& text, int& out);
// The node's value text, chosen by its identifier (decimal for INTEGER and ENUMERATED).
// False when the node cannot be decoded.
bool decodeValueText(const ASN1Object& node, std::string& text);
// The node's content octets decoded as an INTEGER, whatever its identifier.
bool decodeContentAsIntegerText(const ASN1Object& node, std::string& text);

// The node as ASN.1 text in one line (the short dump with its line ends replaced).
std::string asn1OneLine(const ASN1Object& node);
// A TLV-tree dump of the node's encoding, or of bytes, when the scope is traced.
void traceTlvDump(TraceContext* scope, const ASN1Object& node);
void traceTlvDump(TraceContext* scope, const ByteBuffer& bytes);
// A hex dump of the bytes, when the scope is traced.
void traceHexDump(TraceContext* scope, const ByteBuffer& bytes);

}  // namespace Pkcs15
