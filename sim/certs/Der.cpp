/*
 * Builds DER elements as plain octet vectors from the bottom up. Content passes through tlv, which
 * puts identifier and length in front, and the result can serve as content for the next element
 * out. Lengths are taken from finished content, so inner elements must be complete before they are
 * nested. withLongLength and retag go the other way: they split a finished element with frameOf
 * and replace one part of its header. No state is kept between calls.
 */
#include "sim/certs/Der.h"

#include <algorithm>
#include <stdexcept>

namespace simcerts::der {

namespace {

// Position just past the identifier octets and the decoded length of an encoded element.
struct Frame {
    std::size_t identifierLength;
    // Identifier and length octets together, which makes it the offset of the content.
    std::size_t headerLength;
    std::size_t contentLength;
};

// Measures the header of exactly one element. The callers copy from an offset up to the end, so a
// length that disagrees with the vector's size is refused. 30 03 02 01 05 gives 1, 2 and 3.
Frame frameOf(const Bytes& element)
{
    if (element.size() < 2)
        throw std::invalid_argument("DER element too short");
    std::size_t p = 1;
    // Five set bits announce a high tag number. Its octets run on while their top bit is set; the
    // extra step passes the final one, so 9F 81 00 has an identifier of three octets.
    if ((element[0] & 0x1F) == 0x1F) {
        while (p < element.size() && (element[p] & 0x80))
            ++p;
        ++p;
    }
    if (p >= element.size())
        throw std::invalid_argument("DER element without length");
    const std::size_t identifierLength = p;
    std::size_t n = element[p++];
    if (n & 0x80) {
        const std::size_t count = n & 0x7F;
        // A count of 0 is BER's indefinite form, and more than eight octets would not fit a 64-bit
        // length.
        if (count == 0 || count > 8 || p + count > element.size())
            throw std::invalid_argument("DER length not definite");
        n = 0;
        for (std::size_t i = 0; i < count; ++i)
            n = (n << 8) | element[p++];
    }
    if (p + n != element.size())
        throw std::invalid_argument("DER length does not match the element");
    return {identifierLength, p, n};
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// One UTF-8 character at position i (advanced past it); BMP characters only.
unsigned nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s.at(k)); };
    const unsigned c = b(i);
    if (c < 0x80) {
        i += 1;
        return c;
    }
    // Two octets carry 5 + 6 bits: C3 A4 gives 0xE4 (ä).
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const unsigned cp = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        i += 2;
        return cp;
    }
    // Three octets carry 4 + 6 + 6 bits: E2 82 AC gives 0x20AC.
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return cp;
    }
    // Reached by four-octet characters, which lie outside the BMP, by a stray continuation octet
    // and by a character cut off at the end.
    throw std::invalid_argument("text is no UTF-8 of the BMP");
}

std::vector<unsigned long long> parseArcs(std::string_view text)
{
    std::vector<unsigned long long> arcs;
    std::string digits;
    // Empty runs are passed over, so doubled, leading or trailing separators add no arc.
    auto flush = [&] {
        if (!digits.empty())
            arcs.push_back(std::stoull(digits));
        digits.clear();
    };
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '.' || c == ' ')
            flush();
        else
            throw std::invalid_argument("bad object identifier text");
    }
    flush();
    // The first two arcs are later merged into 40 * first + second. The limit of 39 under 0 and 1
    // keeps that reversible: 1.40 would otherwise collide with 2.0 at 80.
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39))
        throw std::invalid_argument("bad object identifier arcs");
    return arcs;
}

// Collects seven-bit groups lowest first, then writes them in reverse with the top bit set on all
// but the last. 113549 becomes 86 F7 0D. The do loop gives zero its one octet.
void appendBase128(Bytes& out, unsigned long long v)
{
    Bytes groups;
    do {
        groups.push_back(static_cast<std::uint8_t>(v & 0x7F));
        v >>= 7;
    } while (v != 0);
    for (std::size_t i = groups.size(); i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(groups[i] | (i ? 0x80 : 0x00)));
}

} // namespace

Bytes identifier(TagClass cls, bool constructed, unsigned number)
{
    const auto first = static_cast<std::uint8_t>(static_cast<unsigned>(cls) | (constructed ? 0x20 : 0x00));
    // 31 itself needs the long form, because 0x1F in the low bits is the marker for it: a
    // constructed context tag 31 is BF 1F.
    if (number < 31)
        return {static_cast<std::uint8_t>(first | number)};
    Bytes out{static_cast<std::uint8_t>(first | 0x1F)};
    appendBase128(out, number);
    return out;
}

Bytes length(std::size_t n, int lengthOctets)
{
    if (lengthOctets < 0 || lengthOctets > 8)
        throw std::invalid_argument("length octet count out of range");
    if (lengthOctets == 0) {
        if (n < 0x80)
            return {static_cast<std::uint8_t>(n)};
        // Counts the octets n needs: 300 takes two and is written 82 01 2C.
        for (std::size_t v = n; v != 0; v >>= 8)
            ++lengthOctets;
    }
    // Eight octets skip this test, since shifting a 64-bit value by 64 is undefined. 300 forced
    // into one octet leaves 1 after the shift and throws.
    if (lengthOctets < 8 && (n >> (8 * lengthOctets)) != 0)
        throw std::invalid_argument("length does not fit the octet count");
    Bytes out{static_cast<std::uint8_t>(0x80 | lengthOctets)};
    for (int i = lengthOctets - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>((n >> (8 * i)) & 0xFF));
    return out;
}

Bytes tlv(TagClass cls, bool constructed, unsigned number, const Bytes& content, int lengthOctets)
{
    Bytes out = identifier(cls, constructed, number);
    append(out, length(content.size(), lengthOctets));
    append(out, content);
    return out;
}

Bytes tlv(std::uint8_t identifierOctet, const Bytes& content, int lengthOctets)
{
    Bytes out{identifierOctet};
    append(out, length(content.size(), lengthOctets));
    append(out, content);
    return out;
}

// Only the length octets change: 30 03 02 01 05 with 2 becomes 30 82 00 03 02 01 05. Enclosing
// elements have to be built afterwards, as their own lengths depend on the new size.
Bytes withLongLength(const Bytes& element, int lengthOctets)
{
    const Frame f = frameOf(element);
    Bytes out(element.begin(), element.begin() + static_cast<std::ptrdiff_t>(f.identifierLength));
    append(out, length(f.contentLength, lengthOctets));
    out.insert(out.end(), element.begin() + static_cast<std::ptrdiff_t>(f.headerLength), element.end());
    return out;
}

Bytes retag(const Bytes& element, TagClass cls, unsigned number)
{
    const Frame f = frameOf(element);
    // Carried over from the old tag, so under [1] a SEQUENCE starts with A1 and a primitive BIT
    // STRING with 81. The old length octets are copied too, even in a non-minimal form.
    const bool constructed = (element[0] & 0x20) != 0;
    Bytes out = identifier(cls, constructed, number);
    out.insert(out.end(), element.begin() + static_cast<std::ptrdiff_t>(f.identifierLength), element.end());
    return out;
}

Bytes explicitTag(unsigned number, const Bytes& inner) { return tlv(TagClass::Context, true, number, inner); }

Bytes implicitTag(unsigned number, const Bytes& element) { return retag(element, TagClass::Context, number); }

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        append(out, p);
    return out;
}

Bytes sequence(const std::vector<Bytes>& elements)
{
    return tlv(TagClass::Universal, true, kSequence, concat(elements));
}

Bytes set(const std::vector<Bytes>& elements) { return tlv(TagClass::Universal, true, kSet, concat(elements)); }

Bytes setOf(std::vector<Bytes> elements)
{
    // Vector comparison is lexicographic over unsigned octets, which is the order DER asks for.
    // The parameter is a copy, so the caller's order stays.
    std::sort(elements.begin(), elements.end());
    return set(elements);
}

// DER allows only FF for TRUE, though BER takes any non-zero octet.
Bytes boolean(bool value) { return tlv(0x01, Bytes{static_cast<std::uint8_t>(value ? 0xFF : 0x00)}); }

Bytes null() { return Bytes{0x05, 0x00}; }

Bytes integer(long long value)
{
    Bytes content;
    for (int i = 7; i >= 0; --i)
        content.push_back(static_cast<std::uint8_t>((static_cast<unsigned long long>(value) >> (8 * i)) & 0xFF));
    // Drop octets that only repeat the sign.
    std::size_t start = 0;
    // A leading 00 is spare only when the next octet's top bit is clear, a leading FF only when it
    // is set. So 128 keeps 00 80 while -128 shrinks to 80. One octet is kept in any case, giving
    // 02 01 00 for zero.
    while (start + 1 < content.size()
           && ((content[start] == 0x00 && !(content[start + 1] & 0x80))
               || (content[start] == 0xFF && (content[start + 1] & 0x80))))
        ++start;
    return integerRaw(Bytes(content.begin() + static_cast<std::ptrdiff_t>(start), content.end()));
}

Bytes integerRaw(const Bytes& content) { return tlv(0x02, content); }

Bytes integerUnsigned(const Bytes& magnitude)
{
    std::size_t start = 0;
    while (start < magnitude.size() && magnitude[start] == 0)
        ++start;
    Bytes content(magnitude.begin() + static_cast<std::ptrdiff_t>(start), magnitude.end());
    // An empty or all-zero magnitude still needs one content octet. The added zero also keeps 80
    // from reading as -128: it becomes 00 80.
    if (content.empty() || (content[0] & 0x80))
        content.insert(content.begin(), 0x00);
    return integerRaw(content);
}

Bytes oidContent(std::string_view arcs)
{
    const auto a = parseArcs(arcs);
    Bytes out;
    appendBase128(out, a[0] * 40 + a[1]);
    for (std::size_t i = 2; i < a.size(); ++i)
        appendBase128(out, a[i]);
    return out;
}

Bytes oid(std::string_view arcs) { return tlv(0x06, oidContent(arcs)); }

Bytes octetString(const Bytes& content) { return tlv(0x04, content); }

Bytes bitString(const Bytes& octets, unsigned unusedBits)
{
    Bytes content{static_cast<std::uint8_t>(unusedBits)};
    append(content, octets);
    return tlv(0x03, content);
}

// The highest bit fixes both the octet count and the unused bits. Bits 5 and 6 give one octet 04 |
// 02 = 06 with 7 - 6 = 1 unused bit, thus 03 02 01 06. Order and duplicates do not matter, as bits
// are ORed in.
Bytes namedBits(const std::vector<int>& bits)
{
    int highest = -1;
    for (int b : bits)
        highest = std::max(highest, b);
    if (highest < 0)
        return bitString({});
    Bytes octets(static_cast<std::size_t>(highest / 8 + 1), 0);
    for (int b : bits)
        octets[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
    return bitString(octets, static_cast<unsigned>(7 - highest % 8));
}

Bytes stringRaw(unsigned tagNumber, std::string_view octets)
{
    return tlv(TagClass::Universal, false, tagNumber, Bytes(octets.begin(), octets.end()));
}

Bytes utf8String(std::string_view utf8) { return stringRaw(kUtf8String, utf8); }
Bytes printableString(std::string_view text) { return stringRaw(kPrintableString, text); }
Bytes ia5String(std::string_view text) { return stringRaw(kIa5String, text); }
Bytes visibleString(std::string_view text) { return stringRaw(kVisibleString, text); }
Bytes numericString(std::string_view text) { return stringRaw(kNumericString, text); }
Bytes utcTime(std::string_view text) { return stringRaw(kUtcTime, text); }
Bytes generalizedTime(std::string_view text) { return stringRaw(kGeneralizedTime, text); }

Bytes t61String(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned cp = nextCodePoint(utf8, i);
        switch (cp) {
        // T.61 puts the accent before its letter. The literal is split because a hex escape would
        // swallow the following a as another digit.
        case 0xE4: out += "\xC8" "a"; break;
        case 0xF6: out += "\xC8" "o"; break;
        case 0xFC: out += "\xC8" "u"; break;
        case 0xC4: out += "\xC8" "A"; break;
        case 0xD6: out += "\xC8" "O"; break;
        case 0xDC: out += "\xC8" "U"; break;
        case 0xDF: out += "\xFB"; break;
        default:
            if (cp >= 0x80)
                throw std::invalid_argument("character without a T.61 form in this writer");
            out += static_cast<char>(cp);
        }
    }
    return stringRaw(kT61String, out);
}

Bytes bmpString(std::string_view utf8)
{
    Bytes content;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned cp = nextCodePoint(utf8, i);
        // High octet first: ä becomes 00 E4. ASCII also takes two octets.
        content.push_back(static_cast<std::uint8_t>(cp >> 8));
        content.push_back(static_cast<std::uint8_t>(cp & 0xFF));
    }
    return tlv(TagClass::Universal, false, kBmpString, content);
}

Bytes fromHex(std::string_view hex)
{
    Bytes out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            throw std::invalid_argument("bad hex text");
        // high holds the pending first digit, or -1 when none waits. Separators leave it alone, so
        // "A B" also yields the single octet AB.
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string toSpacedHex(const Bytes& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

std::string toHex(const Bytes& data)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

} // namespace simcerts::der
