#include "x509/extensions/SubjectKeyIdentifier.h"

#include "asn1/BaseException.h"

bool SubjectKeyIdentifier::init(const ASN1Object& entry)
{
    if (!extInit(entry, "SubjectKeyIdentifier", "2 5 29 14"))
        return false;
    return setExtnValue(extnValue);
}

bool SubjectKeyIdentifier::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectKeyIdentifier::setExtnValue");
    ASN1Object node;
    parseValue(ctx, value, node, "SubjectKeyIdentifier:\r\n%s");
    // A value that is no ASN.1 leaves an unparsed node, which does not decode.
    if (!decodedText(node, keyIdentifier))
        throw BaseException("decode err");
    available = true;
    return true;
}
