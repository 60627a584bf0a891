#include "x509/cert/Name.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/BaseException.h"
#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "x509/cert/CertParser.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* COMMON_NAME_OID = "2 5 4 3";
constexpr const char* ORGANIZATION_NAME_OID = "2 5 4 10";

// The part of a value text after its first blank; the whole text when there is none.
std::string valuePart(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

} // namespace

// --- AttributTypeAndValue -------------------------------------------------------------------

void AttributTypeAndValue::parse(const ASN1Object& node)
{
    CTX_SCOPE("AttributTypeAndValue::parse");
    if (!node.isOfType(SEQUENCE_OF_DESCR) || node.childCount() == 0)
        throw BaseException("AttributTypeAndValue::parse");
    clear();
    type.parse(ctx, *node[0], OidNameMap);
    for (int i = 1; i < node.childCount(); ++i) {
        const ASN1Object& value = *node[i];
        if (value.isConstructed() && value.hasDerIdentifiers()) {
            for (int j = 0; j < value.childCount(); ++j)
                values.push_back(attributeValueText(*value[j]));
        } else {
            values.push_back(attributeValueText(value));
        }
    }
    if (ctxIsTraced(ctx))
        for (std::size_t i = 0; i < values.size(); ++i)
            ctxPrintf(ctx, "value[%zu]=%s", i, values[i].c_str());
}

void AttributTypeAndValue::parseInName(const ASN1Object& node, bool inSet)
{
    CTX_SCOPE("AttributTypeAndValue::parseInName");
    if (!node.isOfType(SEQUENCE_OF_DESCR) || node.childCount() == 0)
        throw BaseException("AttributTypeAndValue::parse");
    clear();
    const ASN1Object& typeNode = *node[0];
    // The attribute reads as a whole or not at all: a type not in DER, a second value or
    // none, a record in another form than SEQUENCE in an RDN's SET are not read in part.
    if (isDerObjectIdentifierNode(typeNode))
        type.parse(ctx, typeNode, OidNameMap);
    else
        type.set("", getCertMsg(CE_CERT_VALUE_UNREADABLE));
    if (!isReadableAttribute(node, inSet)) {
        values.push_back(unreadableValueText(node.childCount() == 2 ? *node[1] : node));
    } else {
        values.push_back(attributeValueText(*node[1]));
    }
    if (ctxIsTraced(ctx))
        for (std::size_t i = 0; i < values.size(); ++i)
            ctxPrintf(ctx, "value[%zu]=%s", i, values[i].c_str());
}

void AttributTypeAndValue::clear()
{
    type.clear();
    values.clear();
}

void AttributTypeAndValue::getDisplayLine(std::vector<std::wstring>& lines, int width, bool aligned) const
{
    std::wstring line = type.name.empty() ? string2wstring(type.oid) : type.name;
    if (aligned) {
        const int pad = width - static_cast<int>(line.size());
        if (pad > 0)
            line.append(static_cast<std::size_t>(pad), L' ');
    }
    line += L": ";
    for (const std::string& text : values) {
        line += valueDisplayText(text);
        line += L' ';
    }
    lines.push_back(line);
}

void AttributTypeAndValue::print(std::ostream& os) const
{
    os << "\r\n" << wstring2string(type.name) << ": ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            os << ", ";
        bool wide = false;
        std::string value;
        splitStringData(values[i], wide, value);
        const std::wstring shown = isUnreadableValueText(values[i]) ? valueDisplayText(values[i]) + L" "
                                                                    : hexOrAnsi2wstring(value + " ", wide);
        os << wstring2string(shown) << "\r\n";
    }
}

void parseAttributTypeAndValue(const ASN1Object& node, AttributTypeAndValue& out)
{
    out.parse(node);
}

// --- Name -----------------------------------------------------------------------------------

int Name::parse(const ASN1Object& source)
{
    attributes.clear();
    node = source;
    const int rdnCount = source.childCount();
    // The records of every RDN in one allocation.
    std::size_t total = 0;
    for (const ASN1Object* rdn : source.children)
        total += rdn ? static_cast<std::size_t>(rdn->childCount()) : 0;
    attributes.reserve(total);
    for (int i = 0; i < rdnCount; ++i) {
        const ASN1Object& rdn = *source[i];
        const bool inSet = isRelativeName(rdn);
        for (int j = 0; j < rdn.childCount(); ++j) {
            AttributTypeAndValue attribute;
            attribute.parseInName(*rdn[j], inSet);
            attributes.push_back(std::move(attribute));
        }
    }
    return rdnCount;
}

int Name::findType(const std::string& typeOid, const std::string& value) const
{
    CTX_SCOPE("Name::findType");
    const bool traced = ctxIsTraced(ctx);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const AttributTypeAndValue& attribute = attributes[i];
        if (traced)
            ctxPrintf(ctx, "type=%s", attribute.type.oid.c_str());
        if (attribute.type.oid != typeOid)
            continue;
        if (value.empty())
            return static_cast<int>(i);
        for (const std::string& text : attribute.values) {
            if (traced)
                ctxPrintf(ctx, "value=%s", text.c_str());
            if (valuePart(text) == value)
                return static_cast<int>(i);
        }
    }
    return -1;
}

void Name::getShortLabel(std::string& value, bool& wide) const
{
    wide = false;
    for (const char* type : {COMMON_NAME_OID, ORGANIZATION_NAME_OID}) {
        for (const AttributTypeAndValue& attribute : attributes) {
            if (attribute.type.oid == type && !attribute.values.empty()) {
                if (isUnreadableValueText(attribute.values.front()))
                    value = wstring2string(valueDisplayText(attribute.values.front()));
                else
                    splitStringData(attribute.values.front(), wide, value);
                return;
            }
        }
    }
}

void Name::getDisplayLines(std::vector<std::wstring>& lines, bool aligned) const
{
    const int width = maxOidNameLength(*this) + 1;
    std::vector<std::wstring> own;
    for (const AttributTypeAndValue& attribute : attributes)
        attribute.getDisplayLine(own, width, aligned);
    if (own.empty())
        own.push_back(getCertMsg(CE_IFC_NOVALUES));
    lines.insert(lines.end(), own.begin(), own.end());
}

void Name::print(std::ostream& os) const
{
    for (const AttributTypeAndValue& attribute : attributes) {
        attribute.print(os);
        os << "\r\n";
    }
}

int maxOidNameLength(const Name& name)
{
    return maxOidNameLength(name.attributes);
}

int maxOidNameLength(const std::vector<AttributTypeAndValue>& attributes)
{
    std::size_t longest = 0;
    for (const AttributTypeAndValue& attribute : attributes)
        longest = std::max(longest, attribute.type.name.size());
    return static_cast<int>(longest);
}

// --- free functions -------------------------------------------------------------------------

void splitStringData(const std::string& text, bool& wide, std::string& value)
{
    CTX_SCOPE("splitStringData");
    const std::size_t blank = text.find(' ');
    const std::string typeName = blank == std::string::npos ? text : text.substr(0, blank);
    wide = isWideStringTypeName(typeName);
    value = blank == std::string::npos ? text : text.substr(blank + 1);
    if (ctxIsTraced(ctx))
        ctxPrintf(ctx, "type=%s wide=%d value=%s", typeName.c_str(), wide ? 1 : 0, value.c_str());
}

std::wstring valueDisplayText(const std::string& valueText)
{
    if (isUnreadableValueText(valueText))
        return getCertMsg(CE_CERT_VALUE_UNREADABLE);
    bool wide = false;
    std::string value;
    splitStringData(valueText, wide, value);
    if (isUncertainValueText(valueText))
        return hexOrAnsi2wstring(value, wide) + L" " + getCertMsg(CE_CERT_VALUE_UNCERTAIN);
    return hexOrAnsi2wstring(value, wide);
}

std::wstring valueReadingText(const std::string& valueText)
{
    if (!isUncertainValueText(valueText))
        return valueDisplayText(valueText);
    bool wide = false;
    std::string value;
    splitStringData(valueText, wide, value);
    return hexOrAnsi2wstring(value, wide);
}

bool isUncertainValueText(const std::string& valueText)
{
    return !valueText.empty() && valueText.back() == UNCERTAIN_READING_MARK &&
           valueText.compare(0, std::char_traits<char>::length(T61STRING_DESCR) + 1, std::string(T61STRING_DESCR) + " ") == 0;
}

ValueForm readAttributeValue(const ASN1Object& value, std::u32string& characters)
{
    characters.clear();
    if (!value.parsed || !value.hasDerIdentifiers() || value.isConstructed() || value.identifierOctets.size() != 1)
        return ValueForm::Unreadable;
    if (isStringIdentifier(value.identifierOctets))
        return readStringValue(value, characters) == StringReading::Characters ? ValueForm::Characters
                                                                              : ValueForm::Unreadable;
    switch (value.identifierOctets[0]) {
    case 0x06:
        return isDerObjectIdentifier(value.contentView()) ? ValueForm::Encoding : ValueForm::Unreadable;
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x0A: case 0x17: case 0x18:
        return ValueForm::Encoding;
    default:
        return ValueForm::Unreadable;
    }
}

bool isDerObjectIdentifierNode(const ASN1Object& node)
{
    return node.parsed && node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0x06 &&
           isDerObjectIdentifier(node.contentView());
}

bool isRelativeName(const ASN1Object& rdn)
{
    return rdn.identifierOctets.size() == 1 && rdn.identifierOctets[0] == 0x31 && rdn.childCount() > 0;
}

bool isReadableAttribute(const ASN1Object& attribute, bool inSet)
{
    return inSet && attribute.identifierOctets.size() == 1 && attribute.identifierOctets[0] == 0x30 &&
           attribute.childCount() == 2 && isDerObjectIdentifierNode(*attribute[0]);
}

std::string attributeValueText(const ASN1Object& value)
{
    std::u32string characters;
    if (readAttributeValue(value, characters) == ValueForm::Unreadable) {
        // A TeletexString T.61 and Latin-1 read differently: its T.61 reading, marked.
        if (value.parsed && value.identifierOctets.size() == 1 && value.identifierOctets[0] == 0x14 &&
            readStringValue(value, characters) == StringReading::Uncertain) {
            std::string text;
            asn1ValueText(value, true, text);
            return text + UNCERTAIN_READING_MARK;
        }
        return unreadableValueText(value);
    }
    std::string text;
    asn1ValueText(value, true, text);
    return text;
}

std::string unreadableValueText(const ASN1Object& node)
{
    ByteBuffer encoding;
    node.getData(encoding);
    std::string text = UNREADABLE_VALUE_TYPE;
    text += ' ';
    text += idHexText(encoding);
    return text;
}

bool isUnreadableValueText(const std::string& valueText)
{
    const std::size_t length = std::char_traits<char>::length(UNREADABLE_VALUE_TYPE);
    return valueText.compare(0, length, UNREADABLE_VALUE_TYPE) == 0 &&
           (valueText.size() == length || valueText[length] == ' ');
}

void typeNameOf(const ASN1Object& node, std::string& out)
{
    out = idGetTypeName(node.identifierOctets);
}

std::string indentText(int n)
{
    return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}
