/*
 * Reads alternative names of the German otherName form into attribute records. Both entry points
 * check the frame and end in setExtnValue, which throws on another form; initIfGerman tests the
 * whole list first and so declines quietly.
 */
#include "x509/extensions/SubjectAltName.h"

#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"
#include "x509/cert/OtherName.h"


namespace {

void require(bool condition, const char* message)
{
    if (!condition)
        throw BaseException(message);
}

// One general name of the accepted form into one attribute record.
AttributTypeAndValue readGermanName(const ASN1Object& e)
{
    // Must come first: the fixed child indexes below rely on the shape this check has confirmed.
    if (const char* problem = germanNameProblem(e))
        throw BaseException(problem);
    // Steps from e through its second element x to y, then through the single SET to the attribute
    // a, whose elements are the type and the string.
    const ASN1Object& y = *(*e[1])[0];
    const ASN1Object& a = *(*y[0])[0];
    AttributTypeAndValue attribute;
    CertParser::parseObjectIdentifier(*a[0], attribute.type);
    attribute.values.push_back(attributeValueText(*a[1]));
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
    // Parsed without a trace context; setExtnValue parses the same octets again and traces them
    // then.
    if (!parseDerValue(nullptr, extnValue, node, {asn1tag::SEQUENCE}, ""))
        return false;
    // All names are tested before one is stored, so a mixed list leaves `attributes` as it was.
    for (int i = 0; i < node.childCount(); ++i)
        if (germanNameProblem(*node[i]))
            return false;
    return setExtnValue(extnValue);
}

bool SubjectAltName::setExtnValue(const ASN1Object& value)
{
    CTX_SCOPE("SubjectAltName::setExtnValue");
    ASN1Object node;
    const bool parsed = parseDerValue(ctx, value, node, {asn1tag::SEQUENCE}, "SubjectAltname:\r\n%s");
    require(parsed, "!!! SEQ erwartet für SubjectAltName.setExtnValue");
    for (int i = 0; i < node.childCount(); ++i)
        attributes.push_back(readGermanName(*node[i]));
    ctxPrintf(ctx, "no exception");
    // Set only after the last name has been read; an exception midway skips it.
    available = true;
    return true;
}
