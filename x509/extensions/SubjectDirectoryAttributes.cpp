#include "x509/extensions/SubjectDirectoryAttributes.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"

#include <exception>

namespace {

// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF AttributeValue }, by its
// fields: the type in DER, then one SET of at least one value, and nothing else. The name
// reader's record of a type and whatever follows it would take a SET under another tag, a
// constructed type, a third element or the two in turn, and show a value from them.
AttributTypeAndValue readAttribute(TraceContext* ctx, const ASN1Object& node)
{
    if (!hasIdentifier(node, asn1tag::SEQUENCE))
        throw BaseException("");
    Fields fields(node);
    const ASN1Object& typeNode = fields.required(asn1tag::OBJECT_IDENTIFIER);
    const ASN1Object& values = fields.required(asn1tag::SET);
    fields.finish();
    AttributTypeAndValue attribute;
    if (!isDerObjectIdentifierNode(typeNode) || !attribute.type.parse(ctx, typeNode, OidNameMap) ||
        attribute.type.oid.empty() || values.childCount() == 0)
        throw BaseException("");
    for (const ASN1Object* value : values.children)
        attribute.values.push_back(attributeValueText(*value));
    return attribute;
}

} // namespace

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
    // Attributes of the holder: read in DER and whole, or not at all.
    if (!parseDerValue(nullptr, value, node, {asn1tag::SEQUENCE}, "")) {
        ctxPrintf(ctx, "!asn1obj.hasDescr(ASN1DEF::SEQUENCE_OF_DESCR)");
        throw BaseException("");
    }
    try {
        for (int i = 0; i < node.childCount(); ++i)
            attributes.push_back(readAttribute(ctx, *node[i]));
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
