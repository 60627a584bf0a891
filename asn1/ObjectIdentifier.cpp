#include "asn1/ObjectIdentifier.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "asn1/ASN1TypeNames.h"
#include "foundation/core/UniString.h"

#include <cstring>
#include <string>
#include <utility>

void ObjectIdentifier::clear()
{
    oid.clear();
    name.clear();
}

void ObjectIdentifier::set(const std::string& newOid, const std::wstring& newName)
{
    oid = newOid;
    name = newName;
}

bool ObjectIdentifier::parse(TraceContext* caller, const ASN1Object& node,
                             const std::map<std::string, std::wstring>& oidNames)
{
    CTX_LIGHT_SCOPE(caller, "ObjectIdentifier::parse");
    // isOfType(OBJECT_IDENTIFIER_DESCR) on the type-name text's pointer first: every certificate
    // field and extension passes here.
    const char* typeName = idTypeNameText(node.identifierOctets);
    if (typeName != OBJECT_IDENTIFIER_DESCR && std::strcmp(typeName, OBJECT_IDENTIFIER_DESCR) != 0) {
        ctxError(ctx, "no OBJECT_IDENTIFIER_DESCR");
        return false;
    }
    // The decoder's text, or none for an identifier not in DER.
    std::string text;
    objectIdentifierText(node.contentView(), text);
    const auto found = oidNames.find(text);
    name = found != oidNames.end() ? found->second : string2wstring(text);
    oid = std::move(text);
    return true;
}
