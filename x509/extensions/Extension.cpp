#include "x509/extensions/Extension.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Parser.h"
#include "asn1/BaseException.h"
#include "asn1/DerValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/Name.h"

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
            critical = isMarkedCritical(flag);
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
    // Measured by the parser, whatever the form of the first element's lengths: a count of its
    // own would have to give up somewhere (a long form of eight octets and more), and a value
    // with octets after it would then pass as whole.
    long long size = 0;
    return ASN1Parser::valueSize(nullptr, content.data(), content.size(), size) && size < content.size();
}

bool decodedText(const ASN1Object& node, std::string& out)
{
    return ASN1DecoderInterface().derDecode(node, out);
}

bool integerText(const ASN1Object& node, std::string& out)
{
    std::u32string text;
    if (!hasIdentifier(node, asn1tag::INTEGER) || !readDerValue(asn1tag::INTEGER, node.contentView(), text))
        return false;
    out.clear();
    for (const char32_t c : text)
        out += static_cast<char>(c);  // a sign and digits
    return true;
}

bool booleanValue(const ASN1Object& node, bool& value)
{
    return hasIdentifier(node, asn1tag::BOOLEAN) && readDerBoolean(node.contentView(), value);
}

bool isMarkedCritical(const ASN1Object& flag)
{
    bool value = true;
    return !booleanValue(flag, value) || value;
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
