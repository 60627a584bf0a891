#include "x509/extensions/SubjectAltName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

namespace {

constexpr const char* GERMAN_NAME_TYPE = "0 2 262 1 10 3 0";

void require(bool condition, const char* message)
{
    if (!condition)
        throw BaseException(message);
}

bool hasTagNumber0(const ASN1Object& node)
{
    return idTagNumberText(node.identifierOctets) == "00";
}

// One general name of the accepted form into one attribute record.
AttributTypeAndValue readGermanName(const ASN1Object& e)
{
    require(hasTagNumber0(e), "!!! [0] erwartet für SubjectAltName.setExtnValue");
    require(e.childCount() >= 2, "!!! size zu klein für SubjectAltName.setExtnValue");
    require(e[0]->isOfType(OBJECT_IDENTIFIER_DESCR), "!!! OID erwartet für SubjectAltName.setExtnValue");
    std::string type;
    require(decodedText(*e[0], type) && type == GERMAN_NAME_TYPE, "!!! OID nicht unterstützt");

    const ASN1Object& x = *e[1];
    require(hasTagNumber0(x), "!!! [0] erwartet für SubjectAltName.setExtnValue val2");
    require(x.childCount() == 1, "!!! size ist zu klein für SubjectAltName.setExtnValue val2");
    const ASN1Object& y = *x[0];
    require(y.isOfType(SEQUENCE_OF_DESCR), "!!! SEQ erwartet für SubjectAltName.setExtnValue val3");
    require(y.childCount() == 1, "!!! size ist zu klein für SubjectAltName.setExtnValue val3");
    const ASN1Object& z = *y[0];
    require(z.isOfType(SET_OF_DESCR), "!!! SET erwartet für SubjectAltName.setExtnValue val4");
    require(z.childCount() == 1, "!!! size ist zu klein für SubjectAltName.setExtnValue val4");
    const ASN1Object& a = *z[0];
    require(a.isOfType(SEQUENCE_OF_DESCR), "!!! SEQ erwartet für SubjectAltName.setExtnValue val5");
    require(a.childCount() == 2, "!!! size ist zu klein für SubjectAltName.setExtnValue val6");
    require(a[0]->isOfType(OBJECT_IDENTIFIER_DESCR), "!!! OID erwartet für SubjectAltName.setExtnValue val6.0");
    require(a[1]->isOfType(T61STRING_DESCR), "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1");

    AttributTypeAndValue attribute;
    CertParser::parseObjectIdentifier(*a[0], attribute.type);
    std::string text;
    asn1ValueText(*a[1], true, text);
    attribute.values.push_back(text);
    return attribute;
}

} // namespace

bool SubjectAltName::init(const ASN1Object& entry, const std::string& oid)
{
    if (!extInit(entry, "SubjectAltName", oid))
        return false;
    return setExtnValue(extnValue);
}

bool SubjectAltName::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectAltName::setExtnValue");
    ASN1Object node;
    parseValue(ctx, value, node, "SubjectAltname:\r\n%s");
    require(node.isOfType(SEQUENCE_OF_DESCR), "!!! SEQ erwartet für SubjectAltName.setExtnValue");
    for (int i = 0; i < node.childCount(); ++i)
        attributes.push_back(readGermanName(*node[i]));
    ctxPrintf(ctx, "no exception");
    available = true;
    return true;
}
