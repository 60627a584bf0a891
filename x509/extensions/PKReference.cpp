/*
 * Accepts an entry that extInit recognises, parses its value as an OCTET STRING and keeps the
 * decoded text in reference; a value of another type ends in an exception.
 */
#include "x509/extensions/PKReference.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

bool PKReference::init(const ASN1Object& entry)
{
    if (!extInit(entry, "PKReference", "1 3 36 8 3 7"))
        return false;
    return setExtnValue(extnValue);
}

bool PKReference::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("PKReference::setExtnValue");
    ASN1Object node;
    if (!parseValue(ctx, value, node, {asn1tag::OCTET_STRING}, "PKReference:\r\n%s"))
        throw BaseException("");
    decodedText(node, reference);
    available = true;
    return true;
}
