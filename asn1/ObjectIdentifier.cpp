#include "asn1/ObjectIdentifier.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Object.h"
#include "foundation/core/UniString.h"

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
    // The type name made once: its text does not fit a short string.
    static const std::string objectIdentifierType(OBJECT_IDENTIFIER_DESCR);
    if (!node.isOfType(objectIdentifierType)) {
        ctxError(ctx, "no OBJECT_IDENTIFIER_DESCR");
        return false;
    }
    std::string text;
    ASN1DecoderInterface decoder;
    decoder.derDecodeById(node.identifierOctets, node.contentView(), text);
    const auto found = oidNames.find(text);
    name = found != oidNames.end() ? found->second : string2wstring(text);
    oid = std::move(text);
    return true;
}
