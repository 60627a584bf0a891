/*
 * Decodes the date of certificate generation: init checks the entry's frame and hands the value
 * on, and setExtnValue accepts one GeneralizedTime, keeps its decoded text and sets available
 * last.
 */
#include "x509/extensions/DateOfCertGen.h"

#include "asn1/BaseException.h"

bool DateOfCertGen::init(const ASN1Object& entry)
{
    if (!extInit(entry, "DateOfCertGen", "1 3 36 8 3 1"))
        return false;
    return setExtnValue(extnValue);
}

bool DateOfCertGen::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("DateOfCertGen::setExtnValue");
    ASN1Object node;
    // A GeneralizedTime.
    if (!parseValue(ctx, value, node, {asn1tag::GENERALIZED_TIME}, "DateOfCertGen:\r\n%s") ||
        !decodedText(node, dateOfCertGen))
        throw BaseException("");
    available = true;
    ctxPrintf(ctx, "available");
    return true;
}
