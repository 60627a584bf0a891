#include "x509/extensions/BasicConstraints.h"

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
    if (!parseDerValue(ctx, value, node, {asn1tag::SEQUENCE}, "BasicConstraints:\r\n%s"))
        throw BaseException("Keine Sequence für BasicConstraints");
    // SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }, each field only
    // as its own universal type: a [1] FF or an OCTET STRING FF is no flag (read as one, it
    // would make a CA), and the extension cannot be read. cA is left out when false, as DER asks:
    // an INTEGER first is the path length.
    Fields fields(node);
    // The flag in DER alone: a BER TRUE (01), FF FF or no octet is no flag anybody can read.
    const ASN1Object* flag = fields.optional(asn1tag::BOOLEAN);
    bool flagValue = false;
    if (flag != nullptr && !booleanValue(*flag, flagValue))
        throw BaseException("Kein Boolean");
    // pathLenConstraint INTEGER (0..MAX): in its fewest octets and not negative. A -1 (02 01 FF)
    // read as no limit would lift the limit; a padded or negative value is a limit nobody can
    // read, and the extension with it.
    const ASN1Object* length = fields.optional(asn1tag::INTEGER);
    std::string lengthText;
    if (length != nullptr && (!integerText(*length, lengthText) || lengthText[0] == '-'))
        throw BaseException("Kein Integer");
    if (!fields.atEnd())
        throw BaseException(flag != nullptr ? "Kein Integer" : "Kein Boolean");
    cA = flagValue;
    if (length != nullptr)
        pathLenConstraint = lengthText;
    available = true;
    return true;
}
