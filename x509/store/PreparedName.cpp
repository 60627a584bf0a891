#include "x509/store/PreparedName.h"

#include "asn1/ASN1Object.h"
#include "asn1/StringValue.h"
#include "x509/cert/Name.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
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
    if (readStringValue(value, characters) != StringReading::Characters)
        return false;
    return prepareCharacters(characters, out);
}

bool prepareCharacters(const std::u32string& characters, std::string& out)
{
    // Printable ASCII, most names: steps 2 to 5 give its lower case (RFC 3454's table B.2 folds
    // A to Z, NFKC leaves ASCII as it is, nothing in it is prohibited).
    if (std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; })) {
        std::u16string lowered;
        lowered.reserve(characters.size());
        for (const char32_t c : characters)
            lowered += static_cast<char16_t>(c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
        return withoutInsignificantSpaces(lowered, out);
    }
    const std::u16string units = utf16UnitsOf(characters);
    std::u16string prepared;
    return prepareUnits(units, prepared) && withoutInsignificantSpaces(prepared, out);
}

bool prepareName(const ASN1Object& name, std::vector<std::string>& out, std::vector<ReadValue>* read)
{
    out.clear();
    if (read != nullptr)
        read->clear();
    if (!name.isConstructed())
        return false;
    out.reserve(static_cast<std::size_t>(name.childCount()));
    bool readable = true;
    for (int i = 0; i < name.childCount(); ++i) {
        const ASN1Object& rdn = *name[i];
        const bool inSet = isRelativeName(rdn);
        readable = readable && inSet;
        std::vector<std::string> attributes;
        for (int j = 0; j < rdn.childCount(); ++j) {
            const ASN1Object& attribute = *rdn[j];
            // The one reading of the viewer's (x509/cert/Name.h): an attribute reads as a whole.
            ReadValue value;
            value.form = isReadableAttribute(attribute, inSet) ? readAttributeValue(*attribute[1], value.characters)
                                                               : ValueForm::Unreadable;
            std::string text;
            std::string prepared;
            if (value.form == ValueForm::Characters) {
                readable = readable && prepareCharacters(value.characters, prepared);
                text += 's';
            } else if (value.form == ValueForm::Encoding) {
                // A value in DER (the one reading takes no other, its length octets included) by
                // its identifier and content octets, which give its whole encoding.
                const ASN1Object& node = *attribute[1];
                const ASN1Bytes content = node.contentView();
                prepared.assign(1, static_cast<char>(node.identifierOctets[0]));
                prepared.append(content.begin(), content.end());
                text += 'e';
            } else {
                readable = false;
            }
            if (read != nullptr)
                read->push_back(std::move(value));
            if (!readable && read == nullptr)
                return false;
            if (!readable)
                continue;
            const ASN1Bytes type = attribute[0]->contentView();
            std::string keyed;
            appendPart(keyed, std::string(type.begin(), type.end()));
            keyed += text;
            appendPart(keyed, prepared);
            attributes.push_back(std::move(keyed));
        }
        if (!readable)
            continue;
        std::sort(attributes.begin(), attributes.end());
        std::string joined;
        for (const std::string& attribute : attributes)
            appendPart(joined, attribute);
        out.push_back(std::move(joined));
    }
    return readable;
}

bool nameInSubtree(const std::vector<std::string>& name, const std::vector<std::string>& base)
{
    return base.size() <= name.size() && std::equal(base.begin(), base.end(), name.begin());
}

bool mailDomainInALabels(const std::u32string& domain, std::string& out)
{
    out.clear();
    // Opened once; ICU's IDNA objects are immutable and shared between threads.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    if (idna == nullptr || domain.empty())
        return false;
    std::string utf8;
    for (const char32_t c : domain)
        appendUtf8(c, utf8);
    std::string ascii(utf8.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), ascii.data(),
                                                      static_cast<int32_t>(ascii.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            ascii.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status) || info.errors != 0)
            return false;
        ascii.resize(static_cast<std::size_t>(length));
        out = std::move(ascii);
        return true;
    }
    return false;
}
