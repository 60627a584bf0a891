/*
 * Decodes the key-specific parts of a private key record: the class attributes with identifier,
 * usage and key reference, and the type attributes with path and modulus length. Both parsers fill
 * public members in place. The first fails on an identifier, usage or reference it cannot read,
 * while the second lets the record survive a bad path or modulus length.
 */
#include "cards/pkcs15/KeyAttributes.h"

#include "asn1/ASN1Object.h"
#include "cards/pkcs15/Pkcs15Asn1.h"
#include "foundation/core/ErrorInfo.h"

#include <string>

namespace Pkcs15 {

bool CommonKeyAttributes::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "CommonKeyAttributes::parse");
    traceTlvDump(ctx, node);
    if (!node.isSequence()) {
        ctxError(ctx, "no sequence");
        return false;
    }
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        if (i == 0) {
            if (!iD.parse(ctx, element))
                return false;
        } else if (i == 1) {
            if (!usage)
                usage = new KeyUsageFlags();
            if (!usage->parse(ctx, element))
                return false;
        } else if (hasTag(element, CLASS_UNIVERSAL, 2)) {
            // Parsed into a local first, so a reference that fails to parse never replaces one
            // already held.
            RP<Reference> reference = new Reference();
            if (!reference->parse(ctx, element))
                return false;
            keyReference = reference;
        }
    }
    return true;
}

bool PrivateRSAKeyAttributes::parse(TraceContext* caller, const ASN1Object& node,
                                    const ASN1Object& /*wrapper*/)
{
    CTX_LIGHT_SCOPE(caller, "PrivateRSAKeyAttributes::parse");
    traceTlvDump(ctx, node);
    // Both node[0] and node[1] are read below, so the count has to be checked first.
    if (node.childCount() < 2) {
        ctxPrintf(ctx, "return false");
        return false;
    }
    if (!node.isSequence()) {
        ctxError(ctx, "no SEQUENCE");
        return false;
    }
    path = new Path();
    if (!path->parse(ctx, *node[0]))
        path = nullptr;

    const ASN1Object& modulus = *node[1];
    std::string text;
    int value = 0;
    // The checks run in order, so only decoded text is converted: "2048" gives 2048, while a
    // number beyond int is reported like a wrong type.
    if (modulus.isInteger() && decodeValueText(modulus, text) && decimalToInt(text, value)) {
        modulusLength = value;
    } else {
        ctxError(ctx, "INTEGER expected");
        return true;
    }
    ctxPrintf(ctx, "return true");
    return true;
}

}  // namespace Pkcs15
