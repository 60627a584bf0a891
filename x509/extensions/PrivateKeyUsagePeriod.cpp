#include "x509/extensions/PrivateKeyUsagePeriod.h"

#include "asn1/ASN1Identifier.h"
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
    if (!parseValue(ctx, value, node, "PrivateKeyUsagePeriod:\r\n%s"))
        throw BaseException("Content Octets sind nicht ASN1");
    if (node.childCount() > 2)
        throw BaseException("");
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& element = *node[i];
        const std::string tag = idTagNumberText(element.identifierOctets);
        if (tag == "00")
            decodedText(element, notBefore);
        else if (tag == "01")
            decodedText(element, notAfter);
    }
    available = true;
    return true;
}
