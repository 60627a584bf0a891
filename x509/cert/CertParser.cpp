#include "x509/cert/CertParser.h"

#include "asn1/ASN1Object.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/Name.h"

#include <ostream>

void CertParser::parseObjectIdentifier(const ASN1Object& node, ObjectIdentifier& out)
{
    CTX_SCOPE("CertParser::parseObjectIdentifier");
    if (!out.parse(ctx, node, OidNameMap))
        throw CertParseError();
}

bool CertParser::parseAlgorithmIdentifier(const ASN1Object& node, AlgorithmIdentifier& out)
{
    CTX_SCOPE("CertParser::parseAlgorithmIdentifier");
    if (!out.init(ctx, node))
        throw CertParseError();
    return true;
}

void CertParser::parseName(const ASN1Object& node, Name& out)
{
    out.parse(node);
}

void asn1ValueText(const ASN1Object& node, bool withType, std::string& out)
{
    node.getValueText(out, withType);
}

void printObjectIdentifier(std::ostream& os, const ObjectIdentifier& oid)
{
    os << "Code: " << oid.oid << " / Descr:" << wstring2string(oid.name);
}
