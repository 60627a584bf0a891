/*
 * Takes just the first element of each attribute group, the identifier from one and the object
 * value from the other, and leaves the elements after it unread.
 */
#include "cards/pkcs15/CertificateAttributes.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ErrorInfo.h"

namespace Pkcs15 {

bool CommonCertificateAttributes::parse(TraceContext* caller, const ASN1Object& node)
{
    CTX_LIGHT_SCOPE(caller, "CommonCertificateAttributes::parse");
    return iD.parseFirstOf(ctx, node);
}

bool X509CertificateAttributes::parse(TraceContext* caller, const ASN1Object& node,
                                      const ASN1Object& /*wrapper*/)
{
    CTX_LIGHT_SCOPE(caller, "X509CertificateAttributes::parse");
    // Returning here keeps node[0] from being used on an empty node.
    if (node.childCount() == 0)
        return true;
    return value.parse(ctx, *node[0], node);
}

}  // namespace Pkcs15
