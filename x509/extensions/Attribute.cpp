/*
 * Provides the shared behaviour of attribute objects: init splits an attribute SEQUENCE into its
 * type and a rebuilt `node` holding the remaining elements. Decoding then works on `node`, either
 * through expandAttribute, which subclasses override, or through expandExtensionAttribute, which
 * feeds single values to addExtension. Both expansions therefore need init to have run first. The
 * free functions at the end are helpers for checking and dumping such nodes.
 */
#include "x509/extensions/Attribute.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1ObjectFactory.h"
#include "asn1/BaseException.h"
#include "x509/cert/CertParser.h"

#include <sstream>

Attribute::Attribute()
{
    clear();
}

Attribute::~Attribute()
{
    clear();
}

Extension* Attribute::addExtension(const ASN1Object& /*value*/)
{
    return nullptr;
}

bool Attribute::expandExtensionAttribute(TraceContext* caller)
{
    try {
        // The loop clears and refills `node`, so it has to walk a copy; a reference into `node`
        // would dangle after the first pass.
        const ASN1Object values(node);
        const ASN1Object& set = *values[0];
        for (int i = 0; i < set.childCount(); ++i) {
            ByteBuffer encoding;
            set[i]->getData(encoding);
            node.clear();
            // addExtension expects an OCTET STRING whose content is the value's encoding, so each
            // element is encoded again and wrapped before the call.
            ASN1ObjectFactory().createOctetString(&node, nullptr, encoding);
            addExtension(node);
        }
    } catch (const BaseException& e) {
        ctxPrintf(caller, "Exception %s", e.what());
        return false;
    }
    ctxPrintf(caller, "expand finished");
    return true;
}

bool Attribute::expandAttribute(TraceContext* /*caller*/)
{
    return true;
}

void Attribute::getText(std::vector<std::wstring>& lines) const
{
    lines.push_back(fullDumpText(node));
}

bool Attribute::init(TraceContext* caller, const ASN1Object& attribute)
{
    if (!isUniversal(attribute, SEQUENCE_OF_DESCR)) {
        ctxPrintf(caller, "Attribute ist keine SEQUENCE.");
        return false;
    }
    if (attribute.childCount() == 0) {
        ctxPrintf(caller, "Keine Elemente im Attribut.");
        return false;
    }
    node.clear();
    ASN1ObjectFactory().createSequence(&node, nullptr);
    // For { OID, SET } the OID goes to `type` and `node` becomes SEQUENCE { SET }, the single
    // child that attributeValueSet demands. An OID at a later position is kept as a value, and a
    // first element of another type also goes into `node`, leaving `type` unchanged.
    for (int i = 0; i < attribute.childCount(); ++i) {
        const ASN1Object& element = *attribute[i];
        if (isUniversal(element, OBJECT_IDENTIFIER_DESCR)) {
            if (i == 0) {
                CertParser::parseObjectIdentifier(element, type);
                continue;
            }
            ctxPrintf(caller, "Push OBJECT IDENTIFIER %s Value.", element.getTypeName().c_str());
        } else {
            ctxPrintf(caller, "Push %s Value.", element.getTypeName().c_str());
        }
        node.addObject(element);
    }
    return true;
}

void Attribute::getTypeName(UniString& out) const
{
    out = type.name.empty() ? string2wstring(type.oid) : type.name;
}

bool Attribute::getDisplayText(UniString& out) const
{
    std::vector<std::wstring> lines;
    getText(lines);
    std::wstring text;
    // Lines "a" and "b" give "a b ". Since each line adds at least its blank, the result is false
    // just when getText delivered no line at all; one empty line already counts as text.
    for (const std::wstring& line : lines)
        text += line + L" ";
    out = text;
    return !text.empty();
}

// `type` is left as it is. The destructor and the constructor both run this.
void Attribute::clear()
{
    node.clear();
    extensions.clear();
}

bool firstIdentifierOctetIs(const ASN1Object& node, BYTE octet)
{
    // The size test guards the index, as a node may carry no identifier octets.
    return node.identifierOctets.size() > 0 && node.identifierOctets[0] == octet;
}

std::wstring fullDumpText(const ASN1Object& node)
{
    std::ostringstream dump;
    node.traverseFull(dump, {});
    return string2wstring(dump.str());
}

const ASN1Object* attributeValueSet(TraceContext* caller, const ASN1Object& node)
{
    if (node.childCount() != 1) {
        ctxPrintf(caller, "Flasche Anzahl von Elementen im Object (%d).", node.childCount());
        return nullptr;
    }
    const ASN1Object* set = node[0];
    if (!isUniversal(*set, SET_OF_DESCR)) {
        ctxPrintf(caller, "Object ist keine SET");
        return nullptr;
    }
    // Points into the caller's `node`, so it is valid while that node stays unchanged.
    return set;
}
