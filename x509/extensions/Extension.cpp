#include "x509/extensions/Extension.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

#include <cstddef>
#include <sstream>

Extension::Extension() = default;

Extension::~Extension() = default;

bool Extension::setExtnValue(const ASN1Object& /*value*/)
{
    return false;
}

void Extension::extensionHook(std::int32_t /*first*/, std::int32_t /*second*/) {}

void Extension::setAlternativeOid(const std::string& oid)
{
    alternativeOid = oid;
}

bool Extension::extInit(const ASN1Object& entry, const std::string& name, const std::string& expectedOid)
{
    CTX_SCOPE("Extension::extInit");
    available = false;
    if (!isUniversal(entry, SEQUENCE_OF_DESCR))
        throw BaseException("SEQ erwartet!");
    const int count = entry.childCount();
    if (count != 2 && count != 3)
        throw BaseException("Falsche Anzahl Elemente in SEQ!");
    try {
        CertParser::parseObjectIdentifier(*entry[0], extnID);
        if (extnID.oid != expectedOid && extnID.oid != alternativeOid)
            throw BaseException("Falscher OID (found=" + extnID.oid + ", expect=" + expectedOid + " or " +
                                alternativeOid + ")");
        const ASN1Object* valueElement = entry[1];
        if (count == 3) {
            const ASN1Object& flag = *entry[1];
            if (!isUniversal(flag, BOOLEAN_DESCR))
                throw BaseException(name + " kein Boolean gefunden!");
            std::string text;
            critical = decodedText(flag, text) && text == TRUE_DESCR;
            valueElement = entry[2];
        } else {
            critical = false;
        }
        if (!isUniversal(*valueElement, OCTET_STRING_DESCR))
            throw BaseException("Kein OctetString gefunden!");
        extnValue = *valueElement;
    } catch (const IndexException&) {
        throw BaseException("Kein ObjectIdentifier gefunden!");
    }
    available = false;
    return true;
}

bool Extension::beginText(bool& ok) const
{
    ok = available;
    return ok;
}

bool Extension::parseValue(TraceContext* scope, const ASN1Object& value, ASN1Object& out, asn1tag::Identifiers outer,
                           const char* dumpFormat)
{
    out.clear();
    const bool parsed = out.parse(value.contentView()) && !octetsFollowValue(value.contentView());
    if (!parsed)
        out.clear();
    if (ctxIsTraced(scope))
        ctxPrintf(scope, dumpFormat, shortDump(out).c_str());
    if (parsed && !asn1tag::isOneOf(out, outer)) {
        ctxPrintf(scope, "value of another type");
        out.clear();
        return false;
    }
    return parsed;
}

bool Extension::parseDerValue(TraceContext* scope, const ASN1Object& value, ASN1Object& out,
                              asn1tag::Identifiers outer, const char* dumpFormat)
{
    if (!parseValue(scope, value, out, outer, dumpFormat))
        return false;
    if (!out.hasDerIdentifiers() || !out.hasDerLengths()) {
        ctxPrintf(scope, "no DER value");
        out.clear();
        return false;
    }
    return true;
}

bool octetsFollowValue(ASN1Bytes content)
{
    const BYTE* octets = content.data();
    const std::size_t size = content.size();
    // The identifier: one octet, or the high-tag-number form up to the octet without bit 8.
    std::size_t at = 1;
    if (size > 0 && (octets[0] & 0x1F) == 0x1F) {
        while (at < size && (octets[at] & 0x80) != 0)
            ++at;
        ++at;
    }
    if (at >= size)
        return false;
    const BYTE first = octets[at++];
    if (first == 0x80) {
        // The indefinite form: the element ends after its end-of-contents octets, which only a
        // reading of its elements finds.
        ASN1Object element;
        return element.parse(content) && static_cast<std::size_t>(element.calculateObjectCodeLength()) < size;
    }
    std::size_t length = first;
    if (first > 0x80) {
        const std::size_t count = first & 0x7F;
        if (count > sizeof(std::size_t) - 1 || at + count > size)
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = length << 8 | octets[at++];
    }
    return length < size - at;
}

bool decodedText(const ASN1Object& node, std::string& out)
{
    return ASN1DecoderInterface().derDecode(node, out);
}

bool decodeContentAs(const char* typeName, const ASN1Object& node, std::string& out)
{
    return ASN1DecoderInterface().derDecode(typeName, node.contentView(), out);
}

std::string shortDump(const ASN1Object& node)
{
    std::ostringstream dump;
    node.traverseShort(dump, {});
    return dump.str();
}

std::wstring extensionWideText(const ASN1Object& node, bool trailingBlank)
{
    std::string text;
    asn1ValueText(node, true, text);
    bool wide = false;
    std::string value;
    splitStringData(text, wide, value);
    if (trailingBlank)
        value += ' ';
    return hexOrAnsi2wstring(value, wide);
}

std::wstring labelledLine(int label, const std::wstring& value)
{
    return getCertMsg(label) + L" " + value;
}

std::wstring labelledLine(int label, const std::string& value)
{
    return labelledLine(label, string2wstring(value));
}

bool isContextPrimitive(const ASN1Object& node, int number)
{
    return hasIdentifier(node, asn1tag::context(number));
}
