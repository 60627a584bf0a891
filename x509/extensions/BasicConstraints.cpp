#include "x509/extensions/BasicConstraints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"

bool BasicConstraints::init(const ASN1Object& entry)
{
    if (!extInit(entry, "BasicConstraints", "2 5 29 19"))
        return false;
    cA = false;
    pathLenConstraint.clear();
    return setExtnValue(extnValue);
}

bool BasicConstraints::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("BasicConstraints::setExtnValue");
    ASN1Object node;
    parseValue(ctx, value, node, "BasicConstraints:\r\n%s");
    if (!node.isOfType(SEQUENCE_OF_DESCR))
        throw BaseException("Keine Sequence für BasicConstraints");
    if (node.childCount() >= 1) {
        std::string text;
        if (!decodeContentAs(BOOLEAN_DESCR, *node[0], text))
            throw BaseException("Kein Boolean");
        cA = text == TRUE_DESCR;
    }
    if (node.childCount() >= 2) {
        std::string text;
        if (!decodeContentAs(INTEGER_DESCR, *node[1], text))
            throw BaseException("Kein Integer");
        pathLenConstraint = text;
    }
    available = true;
    return true;
}
