/*
 * Holds the decoding steps that the extension classes share. extInit reads an entry's frame
 * through readExtensionFrame, checks the identifier and fills the base fields; a class then passes
 * extnValue to its setExtnValue, which starts with parseValue or the stricter parseDerValue. The
 * free functions below read single nodes and build display lines. Faults of the frame become
 * exceptions in extInit, while the parse functions and node readers report failure by returning
 * false.
 */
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
    // Cleared before anything can throw, so an object used a second time does not pass off its old
    // content as the new entry's.
    available = false;
    ExtensionFrame frame;
    const FrameFault fault = readExtensionFrame(entry, frame);
    if (fault == FrameFault::NO_SEQUENCE)
        throw BaseException("SEQ erwartet!");
    if (fault == FrameFault::ELEMENT_COUNT)
        throw BaseException("Falsche Anzahl Elemente in SEQ!");
    if (fault == FrameFault::NO_IDENTIFIER)
        throw CertParseError();
    // The frame's pointers are set before the flag and value are checked, so the identifier can be
    // read even with a fault pending. A wrong identifier is therefore reported ahead of a bad flag
    // or value.
    CertParser::parseObjectIdentifier(*frame.identifier, extnID);
    if (extnID.oid != expectedOid && extnID.oid != alternativeOid)
        throw BaseException("Falscher OID (found=" + extnID.oid + ", expect=" + expectedOid + " or " + alternativeOid +
                            ")");
    if (fault == FrameFault::NO_BOOLEAN)
        throw BaseException(name + " kein Boolean gefunden!");
    if (fault != FrameFault::NONE)
        throw BaseException("Kein OctetString gefunden!");
    // An entry of two elements has no flag and is not critical.
    critical = frame.flag != nullptr && isMarkedCritical(*frame.flag);
    // The frame only points into the entry; extnValue keeps the value for the decoding step that
    // follows.
    extnValue = *frame.value;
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
    // Both conditions are needed: parsing must succeed, and the value must fill the content to its
    // end.
    const bool parsed = out.parse(value.contentView()) && !octetsFollowValue(value.contentView());
    if (!parsed)
        out.clear();
    if (ctxIsTraced(scope))
        ctxPrintf(scope, dumpFormat, shortDump(out).c_str());
    // The type is judged after the dump, so a trace still shows the value that is being rejected.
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
    // Checked on the parsed tree, because parseValue alone also lets through lengths and
    // identifiers that DER forbids.
    if (!out.hasDerIdentifiers() || !out.hasDerLengths()) {
        ctxPrintf(scope, "no DER value");
        out.clear();
        return false;
    }
    return true;
}

FrameFault readExtensionFrame(const ASN1Object& entry, ExtensionFrame& frame)
{
    if (!isUniversal(entry, SEQUENCE_OF_DESCR))
        return FrameFault::NO_SEQUENCE;
    const int count = entry.childCount();
    if (count != 2 && count != 3)
        return FrameFault::ELEMENT_COUNT;
    frame.identifier = entry[0];
    frame.flag = count == 3 ? entry[1] : nullptr;
    // The value is the last element: index 1 of two, index 2 of three.
    frame.value = entry[count - 1];
    // The checks follow the order of the elements, and extInit relies on that: any fault later
    // than NO_IDENTIFIER means the identifier is usable.
    if (!isDerObjectIdentifierNode(*frame.identifier))
        return FrameFault::NO_IDENTIFIER;
    if (frame.flag != nullptr && !hasIdentifier(*frame.flag, asn1tag::BOOLEAN))
        return FrameFault::NO_BOOLEAN;
    if (!hasIdentifier(*frame.value, asn1tag::OCTET_STRING))
        return FrameFault::NO_OCTET_STRING;
    return FrameFault::NONE;
}

bool octetsFollowValue(ASN1Bytes content)
{
    // Measured by the parser, whatever the form of the first element's lengths: a count of its
    // own would have to give up somewhere (a long form of eight octets and more), and a value
    // with octets after it would then pass as whole.
    long long size = 0;
    // For 05 00 05 00 the first element measures 2 of 4 octets, so the result is true; for 05 00
    // alone 2 is not less than 2, so it is false.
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
    // The content octet 00 reads as FALSE and gives false. FF reads as TRUE, and 01 does not read
    // at all; both give true.
    return !booleanValue(flag, value) || value;
}

bool decodeContentAs(const char* typeName, const ASN1Object& node, std::string& out)
{
    // Only the content octets are handed over, so an implicitly tagged node can be read by the
    // type its tag replaced.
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
    // The split also reports whether the value is of a wide kind, which decides how
    // hexOrAnsi2wstring reads it.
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
    // For number 0 this matches the octet 80; the constructed form A0 does not match.
    return hasIdentifier(node, asn1tag::context(number));
}
