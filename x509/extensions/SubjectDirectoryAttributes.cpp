#include "x509/extensions/SubjectDirectoryAttributes.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <exception>

bool SubjectDirectoryAttributes::init(const ASN1Object& entry)
{
    if (!extInit(entry, "SubjectDirectoryAttributes", "2 5 29 9"))
        return false;
    attributes.clear();
    return setExtnValue(extnValue);
}

bool SubjectDirectoryAttributes::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectDirectoryAttributes::setExtnValue");
    ASN1Object node;
    // Names of the holder: read in DER and whole, or not at all.
    if (!parseDerValue(nullptr, value, node, {asn1tag::SEQUENCE}, "")) {
        ctxPrintf(ctx, "!asn1obj.hasDescr(ASN1DEF::SEQUENCE_OF_DESCR)");
        throw BaseException("");
    }
    try {
        for (int i = 0; i < node.childCount(); ++i) {
            AttributTypeAndValue attribute;
            parseAttributTypeAndValue(*node[i], attribute);
            attributes.push_back(attribute);
        }
    } catch (const std::exception&) {
        ctxPrintf(ctx, "ERROR BaseException");
        attributes.clear();
        throw BaseException("");
    }
    available = true;
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "ASN1:\r\n%s", shortDump(node).c_str());
    return true;
}
