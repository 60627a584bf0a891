#include "x509/extensions/SubjectAltName.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <utility>

namespace {

constexpr const char* GERMAN_NAME_TYPE = "0 2 262 1 10 3 0";

void require(bool condition, const char* message)
{
    if (!condition)
        throw BaseException(message);
}

// The node is the constructed context-specific [0] in the one identifier octet DER gives it
// (A0): an otherName, or the explicit tag of its value. Tag number 0 of another class
// (APPLICATION 60, PRIVATE E0) is no otherName to the general-names reading either.
bool isContextConstructed0(const ASN1Object& node)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0xA0;
}

// Why a general name is not of the accepted form (the text the reading throws); null when it
// is: e = [0] { OID, x = [0] { y = SEQUENCE { z = SET { a = SEQUENCE { OID, T61String } } } } },
// nothing after x, x of the one element y: the otherName the general-names reading takes as
// well-formed (GeneralName::formUnknown unset), of the German type.
const char* germanNameProblem(const ASN1Object& e)
{
    if (!isContextConstructed0(e))
        return "!!! [0] erwartet für SubjectAltName.setExtnValue";
    if (e.childCount() < 2)
        return "!!! size zu klein für SubjectAltName.setExtnValue";
    if (e.childCount() > 2)
        return "!!! Elemente nach dem Wert für SubjectAltName.setExtnValue";
    if (!e[0]->isOfType(OBJECT_IDENTIFIER_DESCR))
        return "!!! OID erwartet für SubjectAltName.setExtnValue";
    std::string type;
    if (!isDerObjectIdentifierNode(*e[0]) || !decodedText(*e[0], type) || type != GERMAN_NAME_TYPE)
        return "!!! OID nicht unterstützt";

    const ASN1Object& x = *e[1];
    if (!isContextConstructed0(x))
        return "!!! [0] erwartet für SubjectAltName.setExtnValue val2";
    if (x.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val2";
    const ASN1Object& y = *x[0];
    if (!y.isOfType(SEQUENCE_OF_DESCR))
        return "!!! SEQ erwartet für SubjectAltName.setExtnValue val3";
    if (y.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val3";
    const ASN1Object& z = *y[0];
    if (!z.isOfType(SET_OF_DESCR))
        return "!!! SET erwartet für SubjectAltName.setExtnValue val4";
    if (z.childCount() != 1)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val4";
    const ASN1Object& a = *z[0];
    if (!a.isOfType(SEQUENCE_OF_DESCR))
        return "!!! SEQ erwartet für SubjectAltName.setExtnValue val5";
    if (a.childCount() != 2)
        return "!!! size ist zu klein für SubjectAltName.setExtnValue val6";
    if (!a[0]->isOfType(OBJECT_IDENTIFIER_DESCR))
        return "!!! OID erwartet für SubjectAltName.setExtnValue val6.0";
    if (!a[1]->isOfType(T61STRING_DESCR))
        return "!!! T61 erwartet für SubjectAltName.setExtnValue val6.1";
    return nullptr;
}

// One general name of the accepted form into one attribute record; its Name node into `name`.
AttributTypeAndValue readGermanName(const ASN1Object& e, ASN1Object& name)
{
    if (const char* problem = germanNameProblem(e))
        throw BaseException(problem);
    const ASN1Object& y = *(*e[1])[0];
    const ASN1Object& a = *(*y[0])[0];
    AttributTypeAndValue attribute;
    CertParser::parseObjectIdentifier(*a[0], attribute.type);
    attribute.values.push_back(attributeValueText(*a[1]));
    name = y;
    return attribute;
}

} // namespace

bool SubjectAltName::init(const ASN1Object& entry, const std::string& oid)
{
    if (!extInit(entry, "SubjectAltName", oid))
        return false;
    return setExtnValue(extnValue);
}

bool SubjectAltName::initIfGerman(const ASN1Object& entry, const std::string& oid)
{
    if (!extInit(entry, "SubjectAltName", oid))
        return false;
    ASN1Object node;
    if (!parseDerValue(nullptr, extnValue, node, "") || !isConstructedSequence(node))
        return false;
    for (int i = 0; i < node.childCount(); ++i)
        if (germanNameProblem(*node[i]))
            return false;
    return setExtnValue(extnValue);
}

bool SubjectAltName::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectAltName::setExtnValue");
    ASN1Object node;
    const bool parsed = parseDerValue(ctx, value, node, "SubjectAltname:\r\n%s");
    require(parsed && isConstructedSequence(node), "!!! SEQ erwartet für SubjectAltName.setExtnValue");
    for (int i = 0; i < node.childCount(); ++i) {
        ASN1Object name;
        attributes.push_back(readGermanName(*node[i], name));
        names.push_back(std::move(name));
    }
    ctxPrintf(ctx, "no exception");
    available = true;
    return true;
}
