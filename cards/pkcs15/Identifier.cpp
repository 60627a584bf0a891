/*
 * Copies the content octets of ASN.1 nodes into the small value types of object attributes, each
 * after a check on the node.
 */
#include "cards/pkcs15/Identifier.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

#include <string>

namespace Pkcs15 {

bool Identifier::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "Identifier::parse");
    if (!node.isOctetString()) {
        ctxError(ctx, "Expected octet-string");
        return false;
    }
    bytes = node.contentBytes();
    return true;
}

bool Identifier::parseFirstOf(TraceContext* scope, const ASN1Object& sequence)
{
    if (!sequence.isSequence()) {
        ctxError(scope, "no sequence");
        return false;
    }
    // An empty SEQUENCE succeeds without calling parse and leaves bytes as they were.
    return sequence.childCount() == 0 || parse(scope, *sequence[0]);
}

bool Identifier::getValue(ByteBuffer& out) const
{
    out = bytes;
    return true;
}

bool Reference::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "Reference::parse");
    // Cleared first, so a failed decode leaves no earlier reference behind.
    bytes.clear();
    std::string text;
    // The decoded text serves only as a check. The raw octets are stored, so 00 81 stays two bytes
    // and does not become the number 129.
    if (!decodeValueText(node, text)) {
        ctxError(ctx, "can't decode int");
        return false;
    }
    bytes = node.contentBytes();
    return true;
}

}  // namespace Pkcs15
