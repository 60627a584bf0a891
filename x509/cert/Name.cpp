#include "x509/cert/Name.h"

#include "asn1/ASN1DecoderInterface.h"
#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1TypeNames.h"
#include "asn1/BaseException.h"
#include "asn1/DerValue.h"
#include "asn1/StringValue.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/UniString.h"
#include "platform/ThreadObject.h"
#include "x509/cert/CertParser.h"

#include <algorithm>
#include <array>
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

// What the one reading makes of a value: a string's characters, the text of a value of another
// type in DER (asn1/DerValue.h), the T.61 reading of a TeletexString that Latin-1 reads
// otherwise, or nothing.
enum class Reading { Characters, Encoding, Uncertain, Unreadable };

Reading readValue(const ASN1Object& value, std::u32string& characters)
{
    characters.clear();
    // A primitive value has no node below it: its own identifier and length octets are all of it.
    if (!value.parsed || value.identifierOctets.size() != 1 || value.isConstructed() || !value.hasDerIdentifiers() ||
        !value.hasDerLength())
        return Reading::Unreadable;
    const BYTE identifier = value.identifierOctets[0];
    if (isStringIdentifier(value.identifierOctets)) {
        switch (readString(identifier, value.contentView(), characters)) {
        case StringReading::Characters:
            return Reading::Characters;
        case StringReading::Uncertain:
            return Reading::Uncertain;
        case StringReading::Unreadable:
            break;
        }
        return Reading::Unreadable;
    }
    return readDerValue(identifier, value.contentView(), characters) ? Reading::Encoding : Reading::Unreadable;
}

// Appends every UTF-16 unit of the characters as two hex pairs, each followed by a blank.
void appendHexUnits(const std::u32string& characters, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t units = characters.size();
    for (const char32_t c : characters)
        units += c >= 0x10000 ? 1 : 0;
    const std::size_t start = out.size();
    out.resize(start + units * 6);
    char* next = out.data() + start;
    const auto unit = [&next](unsigned value) {
        next[0] = digits[(value >> 12) & 0xF];
        next[1] = digits[(value >> 8) & 0xF];
        next[2] = ' ';
        next[3] = digits[(value >> 4) & 0xF];
        next[4] = digits[value & 0xF];
        next[5] = ' ';
        next += 6;
    };
    for (const char32_t c : characters) {
        if (c < 0x10000) {
            unit(static_cast<unsigned>(c));
        } else {
            unit(0xD800 + ((static_cast<unsigned>(c) - 0x10000) >> 10));
            unit(0xDC00 + ((static_cast<unsigned>(c) - 0x10000) & 0x3FF));
        }
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

unsigned hexDigit(char c)
{
    return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// The 16-bit units of a wide value (hex numbers of two digits, blanks between, high octet
// first), all of them; reading stops where a number is missing (the mark of an uncertain
// reading).
std::wstring hexUnits(const std::string& value)
{
    std::wstring units;
    units.reserve(value.size() / 6);
    std::size_t i = 0;
    const auto octet = [&value, &i](unsigned& out) {
        while (i < value.size() && value[i] == ' ')
            ++i;
        if (i + 1 >= value.size() || !isHexDigit(value[i]) || !isHexDigit(value[i + 1]))
            return false;
        out = hexDigit(value[i]) << 4 | hexDigit(value[i + 1]);
        i += 2;
        return true;
    };
    unsigned high = 0;
    unsigned low = 0;
    while (octet(high) && octet(low))
        units.push_back(static_cast<wchar_t>(high << 8 | low));
    return units;
}

// The whole reading of a value text that can be read, without any mark.
std::wstring readingOf(const std::string& valueText)
{
    bool wide = false;
    std::string value;
    splitStringData(valueText, wide, value);
    return wide ? hexUnits(value) : string2wstring(value);
}

// The reading as the viewer shows it: at most SHOWN_VALUE_UNITS units (a surrogate pair is
// not parted), a longer one followed by the catalog's mark of a cut value.
std::wstring shownReading(std::wstring units)
{
    if (units.size() <= SHOWN_VALUE_UNITS)
        return units;
    std::size_t keep = SHOWN_VALUE_UNITS;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF)
        --keep;
    units.resize(keep);
    units += getCertMsg(CE_CERT_VALUE_CUT);
    return units;
}

} // namespace

// --- AttributTypeAndValue -------------------------------------------------------------------

void AttributTypeAndValue::parseInName(const ASN1Object& node, bool inSet)
{
    CTX_SCOPE("AttributTypeAndValue::parseInName");
    if (!isUniversal(node, SEQUENCE_OF_DESCR) || node.childCount() == 0)
        throw BaseException("AttributTypeAndValue::parse");
    clear();
    const ASN1Object& typeNode = *node[0];
    // The attribute reads as a whole or not at all: a type not in DER, a second value or
    // none, a record in another form than SEQUENCE in an RDN's SET, or whose length is not in
    // DER, are not read in part. The type is read as isDerObjectIdentifierNode reads it, its
    // content once: ObjectIdentifier::parse gives no text for a content not in DER.
    const bool typeRead = typeNode.parsed && typeNode.identifierOctets.size() == 1 &&
                          typeNode.identifierOctets[0] == 0x06 && typeNode.hasDerLength() &&
                          type.parse(ctx, typeNode, OidNameMap) && !type.oid.empty();
    if (!typeRead)
        type.set("", getCertMsg(CE_CERT_VALUE_UNREADABLE));
    // isReadableAttribute with the type read above.
    if (!typeRead || !inSet || node.identifierOctets.size() != 1 || node.identifierOctets[0] != 0x30 ||
        !node.hasDerLength() || node.childCount() != 2) {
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
            if (attribute.type.oid != type || attribute.values.empty())
                continue;
            const std::string& text = attribute.values.front();
            // A value shown with a mark (unreadable, uncertain, cut) gives its display text, so
            // that the label says what the viewer says.
            const std::wstring shown = valueDisplayText(text);
            if (isUnreadableValueText(text) || isUncertainValueText(text) || shown != readingOf(text))
                value = wstring2string(shown);
            else
                splitStringData(text, wide, value);
            return;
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
    std::wstring shown = shownReading(readingOf(valueText));
    if (isUncertainValueText(valueText))
        shown += L" " + getCertMsg(CE_CERT_VALUE_UNCERTAIN);
    return shown;
}

std::wstring valueReadingText(const std::string& valueText)
{
    if (isUnreadableValueText(valueText))
        return getCertMsg(CE_CERT_VALUE_UNREADABLE);
    return readingOf(valueText);
}

bool isUncertainValueText(const std::string& valueText)
{
    return !valueText.empty() && valueText.back() == UNCERTAIN_READING_MARK &&
           valueText.compare(0, std::char_traits<char>::length(T61STRING_DESCR) + 1, std::string(T61STRING_DESCR) + " ") == 0;
}

ValueForm readAttributeValue(const ASN1Object& value, std::u32string& characters)
{
    switch (readValue(value, characters)) {
    case Reading::Characters:
        return ValueForm::Characters;
    case Reading::Encoding:
        return ValueForm::Encoding;
    case Reading::Uncertain:
    case Reading::Unreadable:
        break;
    }
    characters.clear();
    return ValueForm::Unreadable;
}

namespace {

char32_t asciiLower(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

// One attribute of each name read alike (sameNameValues).
bool sameAttributeValues(const ASN1Object& attribute, const ASN1Object& other)
{
    if (!isReadableAttribute(attribute, true) || !isReadableAttribute(other, true) ||
        !attribute[0]->contentView().equals(other[0]->contentView()))
        return false;
    std::u32string characters;
    std::u32string otherCharacters;
    const ValueForm form = readAttributeValue(*attribute[1], characters);
    if (form == ValueForm::Unreadable || readAttributeValue(*other[1], otherCharacters) != form)
        return false;
    if (form == ValueForm::Encoding)
        return attribute[1]->identifierOctets.equals(other[1]->identifierOctets) &&
               attribute[1]->contentView().equals(other[1]->contentView());
    return characters.size() == otherCharacters.size() &&
           std::equal(characters.begin(), characters.end(), otherCharacters.begin(),
                      [](char32_t a, char32_t b) { return asciiLower(a) == asciiLower(b); });
}

} // namespace

bool sameNameValues(const ASN1Object& name, const ASN1Object& other)
{
    CTX_SCOPE("sameNameValues");
    if (!name.parsed || !other.parsed || !isConstructedSequence(name) || !isConstructedSequence(other) ||
        name.childCount() != other.childCount())
        return false;
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        const ASN1Object& otherRdn = *other[i];
        if (!isRelativeName(rdn) || !isRelativeName(otherRdn) || rdn.childCount() != otherRdn.childCount())
            return false;
        for (int j = 0; j < rdn.childCount(); ++j)
            if (!sameAttributeValues(*rdn[j], *otherRdn[j]))
                return false;
    }
    ctxPrintf(ctx, "Objekte sind wertegleich");
    return true;
}

bool isDerObjectIdentifierNode(const ASN1Object& node)
{
    return node.parsed && node.identifierOctets.size() == 1 && node.identifierOctets[0] == 0x06 &&
           node.hasDerLength() && isDerObjectIdentifier(node.contentView());
}

bool isRelativeName(const ASN1Object& rdn)
{
    return rdn.identifierOctets.size() == 1 && rdn.identifierOctets[0] == 0x31 && rdn.hasDerLength() &&
           rdn.childCount() > 0;
}

bool isReadableAttribute(const ASN1Object& attribute, bool inSet)
{
    return inSet && attribute.identifierOctets.size() == 1 && attribute.identifierOctets[0] == 0x30 &&
           attribute.hasDerLength() && attribute.childCount() == 2 && isDerObjectIdentifierNode(*attribute[0]);
}

std::string attributeValueText(const ASN1Object& value)
{
    // Whether each one-octet identifier's type name is a wide one, worked out once.
    static const auto wideByIdentifier = [] {
        std::array<bool, 256> wide{};
        for (int octet = 0; octet < 256; ++octet) {
            const BYTE identifier = static_cast<BYTE>(octet);
            wide[static_cast<std::size_t>(octet)] = isWideStringTypeName(idTypeNameText(ASN1Bytes(&identifier, 1)));
        }
        return wide;
    }();
    // The reading's buffer, kept per thread while it is small: the values of a name are read
    // without a new one for each.
    // (platform/ThreadObject.h: no thread_local of the program frees in a destructor of its own.)
    thread_local platform::ThreadObject<std::u32string> buffer;
    std::u32string& characters = *buffer;
    const Reading reading = readValue(value, characters);
    std::string text;
    if (reading == Reading::Unreadable) {
        text = unreadableValueText(value);
    } else {
        // The text is made of what was read: the type name, a blank, and the characters, as they
        // stand for the narrow type names (ASCII only: PrintableString, IA5String, the other types'
        // texts), as hex units for the wide ones.
        const char* typeName = idTypeNameText(value.identifierOctets);
        const bool wide = wideByIdentifier[value.identifierOctets[0]];
        text.reserve(std::char_traits<char>::length(typeName) + 2 + characters.size() * (wide ? 6 : 1));
        text += typeName;
        text += ' ';
        if (wide) {
            appendHexUnits(characters, text);
        } else {
            const std::size_t start = text.size();
            text.resize(start + characters.size());
            char* next = text.data() + start;
            for (const char32_t c : characters)
                *next++ = static_cast<char>(c);
        }
        if (reading == Reading::Uncertain)
            text += UNCERTAIN_READING_MARK;
    }
    if (characters.capacity() > 1024)
        std::u32string().swap(characters);
    return text;
}

bool dumpValueText(const ASN1Object& node, std::wstring& text)
{
    if (node.identifierOctets.size() != 1 ||
        (!isStringIdentifier(node.identifierOctets) && !isDerValueIdentifier(node.identifierOctets[0])))
        return false;
    const std::string valueText = attributeValueText(node);
    if (!isUnreadableValueText(valueText)) {
        text = valueDisplayText(valueText);
        return true;
    }
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    text.clear();
    for (const BYTE octet : node.contentView()) {
        text += digits[octet >> 4];
        text += digits[octet & 0x0F];
        text += L' ';
    }
    text += getCertMsg(CE_CERT_VALUE_UNREADABLE);
    return true;
}

bool typedValueText(const ASN1Object& node, std::wstring& text)
{
    if (!dumpValueText(node, text))
        return false;
    std::u32string characters;
    if (readAttributeValue(node, characters) != ValueForm::Encoding)
        return true;
    int mark = -1;
    switch (node.identifierOctets[0]) {
    case 0x01: mark = CE_CERT_TYPE_BOOLEAN; break;
    case 0x02: mark = CE_CERT_TYPE_INTEGER; break;
    case 0x03: mark = CE_CERT_TYPE_BIT_STRING; break;
    case 0x04: mark = CE_CERT_TYPE_OCTET_STRING; break;
    case 0x05: mark = CE_CERT_TYPE_NULL; break;
    case 0x06: mark = CE_CERT_TYPE_OBJECT_IDENTIFIER; break;
    case 0x0A: mark = CE_CERT_TYPE_ENUMERATED; break;
    case 0x17: mark = CE_CERT_TYPE_UTC_TIME; break;
    case 0x18: mark = CE_CERT_TYPE_GENERALIZED_TIME; break;
    default: return true;
    }
    // The hex of an OCTET STRING already ends in a blank; NULL reads as nothing.
    if (!text.empty() && text.back() != L' ')
        text += L' ';
    text += getCertMsg(mark);
    return true;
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
