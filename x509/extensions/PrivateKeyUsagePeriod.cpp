/*
 * Reads two optional times, told apart by their context tags, from one SEQUENCE into notBefore and
 * notAfter.
 */
#include "x509/extensions/PrivateKeyUsagePeriod.h"

#include "asn1/BaseException.h"

bool PrivateKeyUsagePeriod::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PrivateKeyUsagePeriod", "2 5 29 16"))
        return false;
    return setExtnValue(extnValue);
}

bool PrivateKeyUsagePeriod::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("PrivateKeyUsagePeriod::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::SEQUENCE}, "PrivateKeyUsagePeriod:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    // SEQUENCE { notBefore [0] IMPLICIT GeneralizedTime OPTIONAL, notAfter [1] IMPLICIT
    // GeneralizedTime OPTIONAL }: a universal BOOLEAN is no notAfter.
    Fields fields(node);
    // Fields are asked for in encoding order, [0] before [1]; an absent one gives null and its
    // text is not touched.
    if (const ASN1Object* from = fields.optional(asn1tag::context(0)))
        decodedText(*from, notBefore);
    if (const ASN1Object* to = fields.optional(asn1tag::context(1)))
        decodedText(*to, notAfter);
    // Elements that neither request took are refused here, before available is set.
    fields.finish();
    available = true;
    return true;
}
