#include "views/CertASN1.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "asn1/ObjectIdentifier.h"
#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "views/DisplayLines.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <sstream>

namespace {

constexpr const wchar_t* LINE_BREAK = L"\r\n";

// Hex dump of the stream's text so far (its UTF-8 form), with a heading line.
void traceStream(TraceContext* ctx, const char* heading, std::wostream& os)
{
    ctxPrintf(ctx, "%s", heading);
    const auto* text = dynamic_cast<std::wostringstream*>(&os);
    if (text == nullptr)
        return;
    const std::string narrow = wstring2string(text->str());
    ctxHexDump(ctx, narrow.data(), static_cast<int>(narrow.size()));
}

} // namespace

namespace {

// The content octets of a node, each in hex followed by a blank.
std::wstring octetsText(const ASN1Object& node)
{
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring text;
    for (const BYTE octet : node.contentView()) {
        text += digits[octet >> 4];
        text += digits[octet & 0x0F];
        text += L' ';
    }
    return text;
}

// The octets of a value that cannot be read, as the one reading shows them: each in hex followed
// by a blank, then "(nicht lesbar)".
std::wstring unreadableText(const ASN1Object& node)
{
    return octetsText(node) + getCertMsg(CE_CERT_VALUE_UNREADABLE);
}

// A primitive value of another class than the universal one, whose type only the structure
// around it knows (an extension the parser does not know): a [6] as the URI it is in a general
// name (an IA5String; one that breaks IA5 as its octets, "(nicht lesbar)"), any other as its
// octets. Never as a universal type of the same number (a [6] is no OBJECT IDENTIFIER).
std::wstring taggedValueText(const ASN1Object& node)
{
    constexpr BYTE URI = 0x86;
    constexpr BYTE IA5_STRING = 0x16;
    if (!hasIdentifier(node, URI))
        return octetsText(node);
    std::u32string characters;
    if (readString(IA5_STRING, node.contentView(), characters) != StringReading::Characters)
        return unreadableText(node);
    return wideUnitsOf(characters);
}

// The type name the node's tag number gives is OBJECT IDENTIFIER, whatever its class and form.
bool objectIdentifierType(const ASN1Object& node)
{
    return idGetTypeName(node.identifierOctets) == OBJECT_IDENTIFIER_DESCR;
}

bool hasTag(const ASN1Object* node, BYTE universalTag)
{
    return node != nullptr && node->identifierOctets.size() == 1 && (node->identifierOctets[0] & 0xDF) == universalTag;
}

// The node stands where a Name holds an attribute, a SEQUENCE { type, value } in an RDN's SET
// below the Name's SEQUENCE, and does not read as one attribute of one value the viewer shows
// (isReadableAttribute: a type that is no OBJECT IDENTIFIER in DER, whatever it is instead, a
// record not in DER, no value or a second one; or a value the one reading cannot read, such as
// one wrapped in a SEQUENCE). Everything below its type is then marked as the viewer marks the
// value, and so is the type where it is no OBJECT IDENTIFIER in DER (the viewer's label says
// "(nicht lesbar)").
bool isUnreadableRecord(const ASN1Object& node, const ASN1Object* parent, const ASN1Object* grandparent)
{
    if (!hasTag(grandparent, 0x10) || !hasTag(parent, 0x11) || node.childCount() < 1)
        return false;
    return !isReadableAttribute(node, isRelativeName(*parent)) || isUnreadableValueText(attributeValueText(*node[1]));
}

// The node's elements after its first are typed by it, and it is an OBJECT IDENTIFIER that cannot
// be read (universal tag 6, not in DER: padded, empty, cut): an otherName's value, an attribute's,
// an extension's. What they stand for is not known, so they are not shown as what they may be.
bool isTypedByUnreadIdentifier(const ASN1Object& node)
{
    if (!node.isConstructed() || node.childCount() < 2)
        return false;
    const ASN1Object& type = *node[0];
    return idTagClass(type.identifierOctets) == 0 && idTagNumber(type.identifierOctets) == 6 &&
           !isDerObjectIdentifierNode(type);
}

struct Place {
    const ASN1Object* parent;
    const ASN1Object* grandparent;
    bool unreadable;  // below the type of a record that does not read
};

bool dumpNode(TraceContext* caller, std::wostream& os, const ASN1Object& node, const std::vector<int>& path,
              const Place& place)
{
    CTX_LIGHT_SCOPE(caller, "CertASN1::traverse");
    const bool traced = ctxIsTraced(ctx);
    if (traced)
        traceStream(ctx, "at start:", os);

    const bool primitive = !idIsConstructed(node.identifierOctets);
    if (primitive) {
        const int depth = static_cast<int>(path.size());
        os << std::wstring(static_cast<std::size_t>(depth), L' ');
        ctxPrintf(ctx, "appending %d blanks", depth);
    }
    if (node.identifierOctets.isEmpty()) {
        os << L"********" << LINE_BREAK;
        ctxPrintf(ctx, "appending ******** + \\n");
    }
    if (traced)
        traceStream(ctx, "wrote prefix:", os);

    std::string value;
    std::wstring shown;
    ASN1DecoderInterface decoder;
    const bool objectIdentifier = node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0x06;
    if (primitive && place.unreadable && !node.identifierOctets.isEmpty()) {
        // The value of an attribute the viewer cannot read: not shown as what it may stand for.
        os << unreadableText(node) << LINE_BREAK;
    } else if (primitive && !objectIdentifier && typedValueText(node, shown)) {
        // Values of the types a name may hold as the viewer shows them (the one reading), those
        // beside the strings with their type, one it cannot read as its octets with the mark
        // "(nicht lesbar)"; an identifier by its name.
        os << shown << LINE_BREAK;
        if (traced)
            traceStream(ctx, "wrote value:", os);
    } else if (primitive && objectIdentifier && !isDerObjectIdentifierNode(node) && dumpValueText(node, shown)) {
        os << shown << LINE_BREAK;
    } else if (primitive && idTagClass(node.identifierOctets) != 0) {
        os << taggedValueText(node) << LINE_BREAK;
        if (traced)
            traceStream(ctx, "wrote value:", os);
    } else if (primitive && decoder.derDecode(node, value) && (!objectIdentifierType(node) || objectIdentifier)) {
        const std::string typeName = idGetTypeName(node.identifierOctets);
        if (typeName != OBJECT_IDENTIFIER_DESCR) {
            os << hexOrAnsi2wstring(value, isWideStringTypeName(typeName)) << LINE_BREAK;
            if (traced)
                traceStream(ctx, "wrote value:", os);
        } else {
            if (traced)
                traceStream(ctx, "before writing descriptor:", os);
            // A node that is no readable identifier after all writes no descriptor: it is shown
            // like a value that does not decode.
            try {
                ObjectIdentifier oid;
                CertParser::parseObjectIdentifier(node, oid);
                os << displayNameOf(oid) << L":";
                if (traced) {
                    traceStream(ctx, "wrote descriptor:", os);
                    const std::string name = wstring2string(displayNameOf(oid));
                    ctxPrintf(ctx, "descriptor=");
                    ctxHexDump(ctx, name.data(), static_cast<int>(name.size()));
                }
            } catch (const BaseException&) {
                ctxPrintf(ctx, "no object identifier");
            }
        }
    } else if (primitive && !node.identifierOctets.isEmpty()) {
        // A value no reading above takes: its octets, never nothing.
        os << octetsText(node) << LINE_BREAK;
    }
    if (primitive)
        os << LINE_BREAK;

    const bool unreadableRecord = !place.unreadable && (isUnreadableRecord(node, place.parent, place.grandparent) ||
                                                        isTypedByUnreadIdentifier(node));
    for (int i = 0; i < node.childCount(); ++i) {
        std::vector<int> childPath = path;
        childPath.push_back(i);
        // Below the type: every value. The type itself too, where it is no identifier that reads.
        const bool marked = unreadableRecord && (i > 0 || !isDerObjectIdentifierNode(*node[0]));
        const Place below{&node, place.parent, place.unreadable || marked};
        dumpNode(ctx, os, *node[i], childPath, below);
    }
    return true;
}

} // namespace

bool CertASN1::traverse(TraceContext* caller, std::wostream& os, const ASN1Object& node,
                        const std::vector<int>& path)
{
    return dumpNode(caller, os, node, path, Place{nullptr, nullptr, false});
}
