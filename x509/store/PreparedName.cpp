#include "x509/store/PreparedName.h"

#include "asn1/ASN1Object.h"

#include <unicode/uchar.h>
#include <unicode/usprep.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// --- RFC 4518 steps 2 to 5 (ICU) --------------------------------------------------------------

// ICU's profile of RFC 4518 for the case-ignore matching rules: map (with case folding),
// normalise (NFKC), prohibit, check bidi. Opened once; ICU shares it between threads.
const UStringPrepProfile* caseIgnoreProfile()
{
    static const UStringPrepProfile* const profile = [] {
        UErrorCode status = U_ZERO_ERROR;
        UStringPrepProfile* opened = usprep_openByType(USPREP_RFC4518_LDAP_CI, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return profile;
}

// Steps 2 to 5 on UTF-16 units; false for a string ICU refuses (an unassigned or prohibited
// code point) and for U+FFFD, which RFC 4518 prohibits as well.
bool prepareUnits(const std::u16string& units, std::u16string& out)
{
    const UStringPrepProfile* profile = caseIgnoreProfile();
    if (profile == nullptr)
        return false;
    // usprep_prepare takes a non-const profile but does not change it.
    auto* shared = const_cast<UStringPrepProfile*>(profile);
    out.resize(units.size() * 3 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        const int32_t length = usprep_prepare(shared, units.data(), static_cast<int32_t>(units.size()), out.data(),
                                              static_cast<int32_t>(out.size()), USPREP_DEFAULT, &where, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status))
            return false;
        out.resize(static_cast<std::size_t>(length));
        return out.find(u'\uFFFD') == std::u16string::npos;
    }
    return false;
}

// --- decoding ---------------------------------------------------------------------------------

bool validCharacter(std::uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool decodeUtf8(ASN1Bytes octets, std::u32string& out)
{
    const BYTE* p = octets.data();
    const BYTE* const end = p + octets.size();
    while (p < end) {
        const BYTE lead = *p++;
        int more = 0;
        std::uint32_t c = 0;
        std::uint32_t least = 0;
        if (lead < 0x80) {
            out += lead;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, c = lead & 0x1Fu, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, c = lead & 0x0Fu, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, c = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3Fu);
        }
        p += more;
        if (c < least || !validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

// UTF-16 big endian (a BMPString may carry surrogate pairs); a lone surrogate fails.
bool decodeBmp(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 2 != 0)
        return false;
    for (int i = 0; i < octets.size(); i += 2) {
        const std::uint32_t unit = static_cast<std::uint32_t>(octets[i] << 8 | octets[i + 1]);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out += static_cast<char32_t>(unit);
            continue;
        }
        if (unit > 0xDBFF || i + 3 >= octets.size())
            return false;
        const std::uint32_t low = static_cast<std::uint32_t>(octets[i + 2] << 8 | octets[i + 3]);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return true;
}

bool decodeUniversal(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 4 != 0)
        return false;
    for (int i = 0; i < octets.size(); i += 4) {
        const std::uint32_t c = static_cast<std::uint32_t>(octets[i]) << 24 | static_cast<std::uint32_t>(octets[i + 1]) << 16 |
                                static_cast<std::uint32_t>(octets[i + 2]) << 8 | octets[i + 3];
        if (!validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

// The characters of a string value by its (one-octet, universal, primitive) identifier.
bool decodeString(const ASN1Object& value, std::u32string& out)
{
    if (value.identifierOctets.size() != 1)
        return false;
    const ASN1Bytes content = value.contentView();
    switch (value.identifierOctets[0]) {
    case 0x0C: // UTF8String
        return decodeUtf8(content, out);
    case 0x12: // NumericString
    case 0x13: // PrintableString
    case 0x14: // TeletexString, its octets as ISO 8859-1
    case 0x16: // IA5String
    case 0x1A: // VisibleString
        for (const BYTE octet : content)
            out += octet;
        return true;
    case 0x1C: // UniversalString
        return decodeUniversal(content, out);
    case 0x1E: // BMPString
        return decodeBmp(content, out);
    default:
        return false;
    }
}

void appendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character at `i` of well-formed UTF-16 (ICU's output, or ASCII); `i` moves to its last unit.
char32_t characterAt(const std::u16string& units, std::size_t& i)
{
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    return c;
}

// A combining mark (general category Mn, Mc or Me) starts at `i`.
bool combiningMarkAt(const std::u16string& units, std::size_t i)
{
    return i < units.size() && (U_GET_GC_MASK(characterAt(units, i)) & U_GC_M_MASK) != 0;
}

// Step 6, insignificant spaces: none at the ends, one for every inner run; the text as UTF-8.
// A space followed by a combining mark is no insignificant space but part of the character the
// mark builds on it (NFKC writes an acute accent, a diaeresis, a macron or a cedilla that way).
bool withoutInsignificantSpaces(const std::u16string& prepared, std::string& out)
{
    out.clear();
    bool space = false;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (prepared[i] == u' ' && !combiningMarkAt(prepared, i + 1)) {
            space = !out.empty();
            continue;
        }
        const char32_t c = characterAt(prepared, i);
        if (space)
            out += ' ';
        space = false;
        appendUtf8(c, out);
    }
    return true;
}

// The identifiers of the string types read as characters.
bool isStringType(const ASN1Object& value)
{
    if (value.identifierOctets.size() != 1)
        return false;
    switch (value.identifierOctets[0]) {
    case 0x0C: case 0x12: case 0x13: case 0x14: case 0x16: case 0x1A: case 0x1C: case 0x1E:
        return true;
    default:
        return false;
    }
}

bool isUniversal(const ASN1Object& node, BYTE identifier)
{
    return node.identifierOctets.size() == 1 && node.identifierOctets[0] == identifier;
}

// A text part that cannot run into the next: its length, '#', the octets.
void appendPart(std::string& out, const std::string& part)
{
    out += std::to_string(part.size());
    out += '#';
    out += part;
}

} // namespace

bool prepareString(const ASN1Object& value, std::string& out)
{
    std::u32string characters;
    if (!decodeString(value, characters))
        return false;
    // Printable ASCII, most names: steps 2 to 5 give its lower case (RFC 3454's table B.2 folds
    // A to Z, NFKC leaves ASCII as it is, nothing in it is prohibited).
    if (std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; })) {
        std::u16string lowered;
        lowered.reserve(characters.size());
        for (const char32_t c : characters)
            lowered += static_cast<char16_t>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
        return withoutInsignificantSpaces(lowered, out);
    }
    std::u16string units;
    units.reserve(characters.size());
    for (const char32_t c : characters) {
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    std::u16string prepared;
    return prepareUnits(units, prepared) && withoutInsignificantSpaces(prepared, out);
}

bool prepareName(const ASN1Object& name, std::vector<std::string>& out)
{
    out.clear();
    if (!name.isConstructed())
        return false;
    out.reserve(static_cast<std::size_t>(name.childCount()));
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        if (!isUniversal(rdn, 0x31) || rdn.childCount() == 0)
            return false;
        std::vector<std::string> attributes;
        for (int j = 0; j < rdn.childCount(); ++j) {
            const ASN1Object& attribute = *rdn[j];
            if (!isUniversal(attribute, 0x30) || attribute.childCount() != 2 || !isUniversal(*attribute[0], 0x06))
                return false;
            const ASN1Object& value = *attribute[1];
            // A value in a form DER does not allow is not read as what it may stand for.
            if (!value.hasDerIdentifiers())
                return false;
            const ASN1Bytes type = attribute[0]->contentView();
            std::string text;
            appendPart(text, std::string(type.begin(), type.end()));
            std::string prepared;
            if (isStringType(value)) {
                if (!prepareString(value, prepared))
                    return false;
                text += 's';
            } else {
                // Another type: its encoding.
                ByteBuffer encoding;
                if (!value.getData(encoding))
                    return false;
                prepared.assign(reinterpret_cast<const char*>(encoding.data()), static_cast<std::size_t>(encoding.size()));
                text += 'e';
            }
            appendPart(text, prepared);
            attributes.push_back(std::move(text));
        }
        std::sort(attributes.begin(), attributes.end());
        std::string joined;
        for (const std::string& attribute : attributes)
            appendPart(joined, attribute);
        out.push_back(std::move(joined));
    }
    return true;
}

bool nameInSubtree(const std::vector<std::string>& name, const std::vector<std::string>& base)
{
    return base.size() <= name.size() && std::equal(base.begin(), base.end(), name.begin());
}
