/*
 * Turns the content octets of ASN.1 character strings into UTF-32 and converts such text to UTF-16
 * units or a wide string. readStringValue checks a node's identifier and hands its content to
 * readString, which picks one strict decoder by the identifier octet. The decoders append to the
 * caller's string and may leave part of a text behind when they fail, so readString clears it
 * before it reports Unreadable. A separate check tells whether content octets are a well-formed
 * DER object identifier. Nothing here keeps state between calls.
 */
#include "asn1/StringValue.h"

#include "asn1/ASN1Object.h"
#include "foundation/core/ByteBuffer.h"
#include "foundation/text/TextConversions.h"

#include <cstdint>

namespace {

// Appends the octets, each as the character of its value (no temporary string, as the
// iterator form of append would build).
void appendOctets(const BYTE* first, const BYTE* last, std::u32string& out)
{
    // The string grows once and is then filled through a pointer; start keeps what was already in
    // it.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(last - first));
    char32_t* next = out.data() + start;
    while (first < last)
        *next++ = *first++;
}

// Surrogate values are no characters of their own. UTF-8 and UniversalString refuse them here,
// while decodeBmp joins them in pairs.
bool validCharacter(std::uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool decodeUtf8(const BYTE* p, const BYTE* end, std::u32string& out)
{
    // A run of ASCII (most names are all ASCII) in one step.
    const BYTE* ascii = p;
    while (ascii < end && *ascii < 0x80)
        ++ascii;
    appendOctets(p, ascii, out);
    p = ascii;
    while (p < end) {
        const BYTE lead = *p++;
        int more = 0;
        std::uint32_t c = 0;
        // The smallest value that needs this sequence length. A smaller result is an overlong
        // form: C0 80 gives 0, below 0x80, and fails.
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
        // Compares the octets left before any is read, so a sequence cut off at the end fails
        // without a read past it.
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each continuation octet adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives
            // U+00E9.
            c = (c << 6) | (p[i] & 0x3Fu);
        }
        p += more;
        if (c < least || !validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

// UTF-16 big endian; a lone surrogate fails.
bool decodeBmp(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 2 != 0)
        return false;
    const BYTE* p = octets.data();
    const int n = octets.size();
    for (int i = 0; i < n; i += 2) {
        const std::uint32_t unit = static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out += static_cast<char32_t>(unit);
            continue;
        }
        // A low surrogate may not come first, and a high one needs two more octets after its own.
        if (unit > 0xDBFF || i + 3 >= n)
            return false;
        const std::uint32_t low = static_cast<std::uint32_t>(p[i + 2] << 8 | p[i + 3]);
        if (low < 0xDC00 || low > 0xDFFF)
            return false;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of two below
        // skips the low surrogate, which the loop would otherwise refuse as a lone one.
        out += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
    }
    return true;
}

bool decodeUniversal(ASN1Bytes octets, std::u32string& out)
{
    if (octets.size() % 4 != 0)
        return false;
    const BYTE* p = octets.data();
    for (int i = 0; i < octets.size(); i += 4) {
        // The casts come before the shifts because an octet of 0x80 or more, shifted by 24 as an
        // int, would not fit its positive range.
        const std::uint32_t c = static_cast<std::uint32_t>(p[i]) << 24 | static_cast<std::uint32_t>(p[i + 1]) << 16 |
                                static_cast<std::uint32_t>(p[i + 2]) << 8 | p[i + 3];
        if (!validCharacter(c))
            return false;
        out += static_cast<char32_t>(c);
    }
    return true;
}

bool isPrintableCharacter(BYTE c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case ' ': case '\'': case '(': case ')': case '+': case ',': case '-': case '.': case '/': case ':': case '=':
    case '?':
        return true;
    default:
        return false;
    }
}

// The octet is the same character in T.61 and in ISO 8859-1.
bool sameInT61AndLatin1(BYTE c)
{
    if (c == 0x00 || c == 0x23 || c == 0x24 || c == 0x5C || c == 0x5E || c == 0x60 || c == 0x7B || c == 0x7D ||
        c == 0x7E)
        return false;
    if (c < 0xA0)
        return true;
    // From 0xA0 up only the listed octets count as the same; 0xA4 and everything from 0xC0 on do
    // not.
    switch (c) {
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA5: case 0xA7: case 0xAB:
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB5: case 0xB6: case 0xB7:
    case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        return true;
    default:
        return false;
    }
}

// Octets that each stand for the character of their own value, when `allowed` takes them; one
// pass that checks and writes.
template <class Allowed>
bool decodeOctets(ASN1Bytes content, std::u32string& out, Allowed allowed)
{
    // The output is sized for the whole content first, so a refusal midway leaves zero characters
    // at its end; the caller must discard the text then.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(content.size()));
    char32_t* next = out.data() + start;
    for (const BYTE octet : content) {
        if (!allowed(octet))
            return false;
        *next++ = octet;
    }
    return true;
}

} // namespace

bool isStringIdentifier(ASN1Bytes identifierOctets)
{
    // A tag in the long form takes more than one octet and is no string here. The constructed
    // forms, such as 0x2C for UTF8String, are not in the list either.
    if (identifierOctets.size() != 1)
        return false;
    switch (identifierOctets[0]) {
    case 0x0C: case 0x12: case 0x13: case 0x14: case 0x16: case 0x1A: case 0x1C: case 0x1E:
        return true;
    default:
        return false;
    }
}

StringReading readString(BYTE identifier, ASN1Bytes content, std::u32string& characters)
{
    characters.clear();
    characters.reserve(static_cast<std::size_t>(content.size()));
    bool read = false;
    switch (identifier) {
    case 0x0C:
        read = decodeUtf8(content.data(), content.data() + content.size(), characters);
        break;
    case 0x12:
        read = decodeOctets(content, characters, [](BYTE c) { return c == ' ' || (c >= '0' && c <= '9'); });
        break;
    case 0x13:
        read = decodeOctets(content, characters, isPrintableCharacter);
        break;
    case 0x14: {
        ByteBuffer utf8;
        t61toUtf8(ByteBuffer(content.data(), content.size()), utf8);
        if (!decodeUtf8(utf8.data(), utf8.data() + utf8.size(), characters))
            return StringReading::Unreadable;
        // Looks at the original octets, not the converted ones. One doubtful octet makes the whole
        // text Uncertain, but characters keeps the conversion for the caller to use or drop.
        for (const BYTE octet : content)
            if (!sameInT61AndLatin1(octet))
                return StringReading::Uncertain;
        read = true;
        break;
    }
    case 0x16:
        read = decodeOctets(content, characters, [](BYTE c) { return c != 0 && c < 0x80; });
        break;
    case 0x1A:
        read = decodeOctets(content, characters, [](BYTE c) { return c >= 0x20 && c <= 0x7E; });
        break;
    case 0x1C:
        read = decodeUniversal(content, characters);
        break;
    case 0x1E:
        read = decodeBmp(content, characters);
        break;
    default:
        break;
    }
    // The octet-by-octet types (NumericString, PrintableString, IA5String, VisibleString) take
    // no NUL already; the others are looked through for one.
    const bool nulChecked = identifier == 0x12 || identifier == 0x13 || identifier == 0x16 || identifier == 0x1A;
    if (!read || (!nulChecked && characters.find(U'\0') != std::u32string::npos)) {
        characters.clear();
        return StringReading::Unreadable;
    }
    return StringReading::Characters;
}

StringReading readStringValue(const ASN1Object& node, std::u32string& characters)
{
    characters.clear();
    // This also guarantees that there is an identifier octet to index below.
    if (!isStringIdentifier(node.identifierOctets))
        return StringReading::Unreadable;
    return readString(node.identifierOctets[0], node.contentView(), characters);
}

std::u16string utf16UnitsOf(const std::u32string& characters)
{
    std::u16string units;
    units.reserve(characters.size());
    for (const char32_t c : characters) {
        if (c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else {
            // The reverse of decodeBmp's sum: U+1F600 less 0x10000 is 0xF600, whose upper ten bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return units;
}

// Gives one wchar_t per UTF-16 unit, even where wchar_t has 32 bits, so a character beyond U+FFFF
// takes two elements and the length counts units.
std::wstring wideUnitsOf(const std::u32string& characters)
{
    const std::u16string units = utf16UnitsOf(characters);
    return std::wstring(units.begin(), units.end());
}

bool isDerObjectIdentifier(ASN1Bytes content)
{
    // Empty content has no arc, and a set top bit in the last octet means that its arc goes on
    // past the end.
    if (content.size() == 0 || (content[content.size() - 1] & 0x80) != 0)
        return false;
    bool starts = true;
    for (const BYTE octet : content) {
        // A first octet of 0x80 only pads the arc with zero bits, which DER forbids. 2A 80 01
        // fails, but 2A 81 80 01 passes, since its 0x80 stands inside an arc.
        if (starts && octet == 0x80)
            return false;
        starts = (octet & 0x80) == 0;
    }
    return true;
}
