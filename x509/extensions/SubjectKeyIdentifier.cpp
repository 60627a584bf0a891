/*
 * Decodes the key identifier's OCTET STRING into keyIdentifier once init has accepted the frame.
 */
#include "x509/extensions/SubjectKeyIdentifier.h"

#include "asn1/BaseException.h"

bool SubjectKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "SubjectKeyIdentifier", "2 5 29 14"))
        return false;
    return setExtnValue(extnValue);
}

// A value that is no OCTET STRING and one whose content does not decode end in the same exception,
// before `available` is set.
bool SubjectKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectKeyIdentifier::setExtnValue");
    ASN1Object node;
    // KeyIdentifier ::= OCTET STRING
    if (!parseValue(ctx, value, node, {asn1tag::OCTET_STRING}, "SubjectKeyIdentifier:\r\n%s") ||
        !decodedText(node, keyIdentifier))
        throw BaseException("decode err");
    available = true;
    return true;
}
