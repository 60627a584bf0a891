#include "x509/extensions/BasicConstraints.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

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
    if (!parseDerValue(ctx, value, node, "BasicConstraints:\r\n%s") || !isUniversal(node, SEQUENCE_OF_DESCR) ||
        !node.isConstructed())
        throw BaseException("Keine Sequence für BasicConstraints");
    // cA is DEFAULT FALSE, so DER leaves it out when false: a SEQUENCE whose first element is
    // an INTEGER carries only the path length (reading that INTEGER as the flag would turn
    // any non-zero length into a CA). Any other first element is read as the flag.
    int pathLenIndex = 1;
    if (node.childCount() >= 1 && isUniversal(*node[0], INTEGER_DESCR))
        pathLenIndex = 0;
    else if (node.childCount() >= 1) {
        std::string text;
        if (!decodeContentAs(BOOLEAN_DESCR, *node[0], text))
            throw BaseException("Kein Boolean");
        cA = text == TRUE_DESCR;
    }
    if (node.childCount() > pathLenIndex) {
        std::string text;
        if (!decodeContentAs(INTEGER_DESCR, *node[pathLenIndex], text))
            throw BaseException("Kein Integer");
        pathLenConstraint = text;
    }
    available = true;
    return true;
}
