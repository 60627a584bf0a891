#include "asn1/ASN1DecoderInterface.h"

#include "asn1/ASN1Identifier.h"
#include "asn1/ASN1Object.h"
#include "asn1/ASN1TypeNames.h"
#include "asn1/BaseException.h"
#include "asn1/DerValue.h"
#include "asn1/StringValue.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"
#include "foundation/text/TextConversions.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

// --- helpers ----------------------------------------------------------------------------------

// Every octet as two upper-case hex digits and one blank, written in place.
void hexPairs(ASN1Bytes content, std::string& out)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out.assign(static_cast<std::size_t>(content.size()) * 3, ' ');
    char* next = out.data();
    for (const BYTE octet : content) {
        *next++ = digits[octet >> 4];
        *next++ = digits[octet & 0x0F];
        ++next;
    }
}

std::string byteText(ASN1Bytes content)
{
    return std::string(reinterpret_cast<const char*>(content.data()), content.size());
}

bool isZoneMarker(BYTE octet)
{
    return octet == 'Z' || octet == '+' || octet == '-';
}

bool isDigit(BYTE octet)
{
    return octet >= '0' && octet <= '9';
}

// --- object identifiers -----------------------------------------------------------------------

// One subidentifier: its base-128 digits, most significant first (values 0..127).
class Subidentifier {
public:
    void add(BYTE digit)
    {
        // Leading zero digits (a non-minimal encoding) carry no value.
        if (digits.empty() && digit == 0)
            return;
        digits.push_back(digit);
    }

    // Nine digits hold at most 63 bits.
    bool fitsSmall() const { return digits.size() <= 9; }

    std::uint64_t small() const
    {
        std::uint64_t value = 0;
        for (BYTE d : digits)
            value = (value << 7) | d;
        return value;
    }

    // The value as big-endian bytes.
    std::vector<BYTE> bytes() const
    {
        std::vector<BYTE> out;
        unsigned int accumulator = 0;
        int bits = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            accumulator |= static_cast<unsigned int>(*it) << bits;
            bits += 7;
            while (bits >= 8) {
                out.push_back(static_cast<BYTE>(accumulator & 0xFF));
                accumulator >>= 8;
                bits -= 8;
            }
        }
        if (bits > 0)
            out.push_back(static_cast<BYTE>(accumulator & 0xFF));
        return std::vector<BYTE>(out.rbegin(), out.rend());
    }

    void clear() { digits.clear(); }

private:
    std::vector<BYTE> digits;
};

std::string bigDecimal(const std::vector<BYTE>& bytes)
{
    std::string text;
    bigIntegerBytesToDecimal(bytes.data(), static_cast<int>(bytes.size()), text);
    return text;
}

// Appends the arcs of one subidentifier: the first gives two arcs (X.690), the others one.
void appendArcs(const Subidentifier& sub, bool first, std::string& out)
{
    if (!out.empty())
        out += ' ';
    if (sub.fitsSmall()) {
        const std::uint64_t v = sub.small();
        if (!first) {
            out += std::to_string(v);
            return;
        }
        const std::uint64_t arc1 = v < 40 ? 0 : v < 80 ? 1 : 2;
        out += std::to_string(arc1) + ' ' + std::to_string(v - 40 * arc1);
        return;
    }
    std::vector<BYTE> bytes = sub.bytes();
    if (first) {
        // Far above 80: the first arc is 2, the second the value minus 80.
        unsigned int borrow = 80;
        for (auto it = bytes.rbegin(); it != bytes.rend() && borrow; ++it) {
            const unsigned int low = borrow & 0xFF;
            borrow >>= 8;
            if (*it < low)
                ++borrow;
            *it = static_cast<BYTE>(*it - low);
        }
        out += "2 ";
    }
    out += bigDecimal(bytes);
}

// --- decoders ---------------------------------------------------------------------------------

void decodeHex(ASN1Bytes content, std::string& out)
{
    hexPairs(content, out);
}

void decodeInteger(ASN1Bytes content, std::string& out)
{
    bigIntegerBytesToDecimal(content.data(), content.size(), out);
}

void decodeBytes(ASN1Bytes content, std::string& out)
{
    out = byteText(content);
}

// DER only (asn1/DerValue.h): BER's other TRUE octets, no octet or more than one are refused.
void decodeBoolean(ASN1Bytes content, std::string& out)
{
    bool value = false;
    if (!readDerBoolean(content, value)) {
        CTX_SCOPE("decodeBoolean");
        ctxError(ctx, "BOOLEAN not in DER: %d octets", content.size());
        throw BaseException("BOOLEAN not in DER");
    }
    out = value ? TRUE_DESCR : FALSE_DESCR;
}

void decodeNull(ASN1Bytes content, std::string& out)
{
    if (content.size() == 0)
        out.clear();
    else
        out = "*NULL hat ContentBytes*";
}

// The first octet counts the trailing bits of the last octet that carry no value. A count
// beyond the bits present is refused.
void decodeBitString(ASN1Bytes content, std::string& out)
{
    if (content.size() == 0) {
        out.clear();
        return;
    }
    const int unused = content[0];
    const int bits = (content.size() - 1) * 8;
    if (unused > bits) {
        CTX_SCOPE("decodeBitString");
        ctxError(ctx, "BIT STRING: %d unused bits of %d bits", unused, bits);
        throw BaseException("BIT STRING unused bits out of range");
    }
    // One character per bit, written in place eight at a time: keys and signatures run to
    // thousands of bits.
    static const auto octetTexts = [] {
        std::array<std::array<char, 8>, 256> texts{};
        for (int octet = 0; octet < 256; ++octet)
            for (int b = 0; b < 8; ++b)
                texts[static_cast<std::size_t>(octet)][static_cast<std::size_t>(b)] =
                    static_cast<char>('0' + ((octet >> (7 - b)) & 1));
        return texts;
    }();
    std::string text(static_cast<std::size_t>(bits), '0');
    const BYTE* octets = content.data();
    char* next = text.data();
    for (int i = 1; i < content.size(); ++i, next += 8)
        std::memcpy(next, octetTexts[octets[i]].data(), 8);
    text.resize(static_cast<std::size_t>(bits - unused));
    out = std::move(text);
}

// The arcs when every subidentifier fits 63 bits (nine base-128 digits), as appendArcs writes
// them; false for a longer subidentifier. The text is written on the stack (a certificate's
// identifiers fit) and stored with one assignment.
bool smallObjectIdentifier(ASN1Bytes content, std::string& text)
{
    // An octet gives at most three digits and a blank; the first arc two characters more.
    constexpr int stackOctets = 60;
    char stackText[stackOctets * 4 + 4];
    std::string heapText;
    const std::size_t capacity = static_cast<std::size_t>(content.size()) * 4 + 4;
    char* const start =
        content.size() <= stackOctets ? stackText : (heapText.resize(capacity), heapText.data());
    char* const limit = start + capacity;
    char* next = start;
    const BYTE* octets = content.data();
    std::uint64_t value = 0;
    int digits = 0;
    bool first = true;
    for (int i = 0; i < content.size(); ++i) {
        const BYTE digit = octets[i] & 0x7F;
        if (digits > 0 || digit != 0) {
            if (++digits > 9)
                return false;
            value = (value << 7) | digit;
        }
        if (octets[i] & 0x80)
            continue;
        if (next != start)
            *next++ = ' ';
        if (first) {
            const std::uint64_t arc1 = value < 40 ? 0 : value < 80 ? 1 : 2;
            *next++ = static_cast<char>('0' + arc1);
            *next++ = ' ';
            value -= 40 * arc1;
            first = false;
        }
        // An arc of k octets has at most 3k digits and its blank fits 4k characters; the first
        // arc's two characters more fit the four spare ones.
        next = std::to_chars(next, limit, value).ptr;
        value = 0;
        digits = 0;
    }
    text.assign(start, static_cast<std::size_t>(next - start));
    return true;
}

// An identifier not in DER (a padded or cut subidentifier, no octets) is refused: no text is
// read from it, so nothing shows or compares it as another identifier.
void decodeObjectIdentifier(ASN1Bytes content, std::string& out)
{
    if (!objectIdentifierText(content, out)) {
        CTX_SCOPE("decodeObjectIdentifier");
        ctxError(ctx, "OBJECT IDENTIFIER not in DER");
        throw BaseException("OBJECT IDENTIFIER not in DER");
    }
}

// UTCTime YYMMDDhhmm[ss] with Z or an offset: the century by the two-digit-year rule of
// Time (below 70 is 20xx, otherwise 19xx), then the octets, with "00" seconds put in when
// the zone follows the minutes.
void decodeUTCTime0(ASN1Bytes content, std::string& out)
{
    const bool nineteen = content.size() >= 2 && isDigit(content[0]) && isDigit(content[1]) &&
                          (content[0] - '0') * 10 + (content[1] - '0') >= 70;
    std::string text = nineteen ? "19" : "20";
    for (int i = 0; i < content.size(); ++i) {
        if (i == 10 && isZoneMarker(content[i]))
            text += "00";
        text += static_cast<char>(content[i]);
    }
    out = text;
}

// GeneralizedTime YYYYMMDDhh[mm[ss[.fff]]] with Z, an offset or nothing, normalised to
// YYYYMMDDhhmmss and the zone; an offset of hours only gets "00" minutes.
void decodeUTCTime1(ASN1Bytes content, std::string& out)
{
    const int size = content.size();
    std::string text;
    int i = 0;
    for (; i < size && i < 8; ++i)
        text += static_cast<char>(content[i]);
    for (; i < size && !isZoneMarker(content[i]); ++i)
        text += static_cast<char>(content[i]);
    if (i == 10)
        text += "0000";
    else if (i == 12)
        text += "00";
    else if (i > 13)
        text.resize(14);
    if (i < size) {
        text += static_cast<char>(content[i]);
        if (content[i] != 'Z') {
            const int offsetStart = i + 1;
            for (int k = offsetStart; k < size; ++k)
                text += static_cast<char>(content[k]);
            if (size - offsetStart == 2)
                text += "00";
        }
    }
    out = text;
}

void decodeUnicodeString(ASN1Bytes content, std::string& out)
{
    CTX_SCOPE("decodeUnicodeString");
    hexPairs(content, out);
}

// The UCS-2 octets of the wide text as hex pairs.
void writeUnits(TraceContext* ctx, const std::wstring& units, std::string& out)
{
    ByteBuffer bmp;
    wstring2bmpBytes(units, bmp);
    if (ctxIsTraced(ctx))
        ctxHexDump(ctx, bmp.data(), bmp.size());
    decodeUnicodeString(bmp, out);
    ctxPrintf(ctx, "result=%s", out.c_str());
}

// True when every octet is 01..7F: each is one character of the same value in UTF-8.
bool isPlainAscii(ASN1Bytes content)
{
    for (const BYTE octet : content)
        if (octet == 0 || octet >= 0x80)
            return false;
    return true;
}

// Bad UTF-8 and a NUL leave the text as it was (readString); a character beyond U+FFFF is a
// surrogate pair of units.
void decodeUTF8String(ASN1Bytes content, std::string& out)
{
    CTX_SCOPE("decodeUTF8String");
    if (!ctxIsTraced(ctx) && isPlainAscii(content)) {
        // Plain ASCII (most names): the UCS-2 octets of each character are 00 and the octet.
        static constexpr char digits[] = "0123456789ABCDEF";
        out.assign(static_cast<std::size_t>(content.size()) * 6, ' ');
        char* next = out.data();
        for (const BYTE octet : content) {
            *next++ = '0';
            *next++ = '0';
            ++next;
            *next++ = digits[octet >> 4];
            *next++ = digits[octet & 0x0F];
            ++next;
        }
        return;
    }
    std::u32string characters;
    if (readString(0x0C, content, characters) != StringReading::Characters) {
        if (ctxIsTraced(ctx))
            ctxHexDump(ctx, content.data(), content.size());
        return;
    }
    writeUnits(ctx, wideUnitsOf(characters), out);
}

// The T.61 reading (readString), also of a value whose octets Latin-1 reads otherwise: the
// name readers keep such a value from every check. Always yields a text, possibly empty.
void decodeT61String(ASN1Bytes content, std::string& out)
{
    CTX_SCOPE("decodeT61String");
    if (ctxIsTraced(ctx)) {
        ctxPrintf(ctx, "T61=");
        ctxHexDump(ctx, content.data(), content.size());
    }
    std::u32string characters;
    readString(0x14, content, characters);
    writeUnits(ctx, wideUnitsOf(characters), out);
}

// NumericString, VisibleString and UniversalString, whose type name is "UNICODE_STRING": the
// UCS-2 octets of their characters as hex pairs, so that they read back as the characters.
// A value that breaks its type's rules leaves the text as it was.
void decodeOtherString(BYTE identifier, ASN1Bytes content, std::string& out)
{
    CTX_SCOPE("decodeOtherString");
    std::u32string characters;
    if (readString(identifier, content, characters) == StringReading::Characters)
        writeUnits(ctx, wideUnitsOf(characters), out);
}

void decodeNumericString(ASN1Bytes content, std::string& out)
{
    decodeOtherString(0x12, content, out);
}

void decodeVisibleString(ASN1Bytes content, std::string& out)
{
    decodeOtherString(0x1A, content, out);
}

void decodeUniversalString(ASN1Bytes content, std::string& out)
{
    decodeOtherString(0x1C, content, out);
}

// --- tables -----------------------------------------------------------------------------------

struct TypeNameRow {
    const char* tagNumberText;
    const char* typeName;
    ASN1ValueDecoder decoder;
};

// By the tag-number text of a one-octet identifier (idGetTypeName) and by type-name text
// (selectByTypeName). SEQUENCE and SET have no decoder of their own: their hex text.
const TypeNameRow typeNameTable[] = {
    {"01", BOOLEAN_DESCR, decodeBoolean},
    {"02", INTEGER_DESCR, decodeInteger},
    {"03", BIT_STRING_DESCR, decodeBitString},
    {"04", OCTET_STRING_DESCR, decodeHex},
    {"05", NULL_DESCR, decodeNull},
    {"06", OBJECT_IDENTIFIER_DESCR, decodeObjectIdentifier},
    {"0A", ENUMERATED_DESCR, decodeInteger},
    {"10", SEQUENCE_OF_DESCR, decodeHex},
    {"11", SET_OF_DESCR, decodeHex},
    {"13", PRINTABLE_STRING_DESCR, decodeBytes},
    {"14", T61STRING_DESCR, decodeT61String},
    {"16", IA5STRING_DESCR, decodeBytes},
    {"18", UTCTIME_DESCR, decodeUTCTime1},
    {"17", UTCTIME_SHORT_DESCR, decodeUTCTime0},
    {"1E", UNICODE_STRING_DESCR, decodeUnicodeString},
    {"0C", UTF8STRING_DESCR, decodeUTF8String},
};

// By the whole first identifier octet.
struct FirstOctetRow {
    BYTE octet;
    ASN1ValueDecoder decoder;
};

const FirstOctetRow firstOctetTable[] = {
    {0x01, decodeBoolean},     {0x02, decodeInteger},   {0x03, decodeBitString},
    {0x04, decodeHex},         {0x05, decodeNull},      {0x06, decodeObjectIdentifier},
    {0x0A, decodeInteger},     {0x0C, decodeUTF8String}, {0x13, decodeBytes},
    {0x14, decodeT61String},   {0x16, decodeBytes},     {0x17, decodeUTCTime0},
    {0x18, decodeUTCTime1},    {0x1E, decodeUnicodeString}, {0x12, decodeNumericString},
    {0x1A, decodeVisibleString}, {0x1C, decodeUniversalString},
};

} // namespace

bool objectIdentifierText(ASN1Bytes content, std::string& out)
{
    if (!isDerObjectIdentifier(content))
        return false;
    std::string text;
    if (smallObjectIdentifier(content, text)) {
        out = std::move(text);
        return true;
    }
    text.clear();
    Subidentifier sub;
    bool first = true;
    for (int i = 0; i < content.size(); ++i) {
        sub.add(content[i] & 0x7F);
        if (content[i] & 0x80)
            continue;
        appendArcs(sub, first, text);
        first = false;
        sub.clear();
    }
    out = std::move(text);
    return true;
}

const char* idTypeNameText(ASN1Bytes identifierOctets)
{
    if (identifierOctets.size() > 1)
        return HIGH_TAG_DESCR;
    if (identifierOctets.size() != 1)
        return UNICODE_STRING_DESCR;
    const BYTE octet = identifierOctets.data()[0];
    if (octet == 0x00)
        return EOC_DESCR;
    // The table is keyed by the tag-number text: two hex digits of the low five bits.
    static const auto byLowBits = [] {
        std::array<const char*, 32> names{};
        for (int low = 0; low < 32; ++low) {
            std::string tagText;
            byte2hex(static_cast<BYTE>(low), 5, tagText);
            names[low] = UNICODE_STRING_DESCR;
            for (const TypeNameRow& row : typeNameTable)
                if (tagText == row.tagNumberText) {
                    names[low] = row.typeName;
                    break;
                }
        }
        return names;
    }();
    return byLowBits[octet & 0x1F];
}

std::string idGetTypeName(ASN1Bytes identifierOctets)
{
    return idTypeNameText(identifierOctets);
}

bool isWideStringTypeName(const std::string& typeName)
{
    return typeName == UNICODE_STRING_DESCR || typeName == UTF8STRING_DESCR ||
           typeName == T61STRING_DESCR;
}

void ASN1DecoderInterface::selectByTypeName(const std::string& typeName)
{
    decoder = decodeHex;
    // The first character sorts out most rows before the texts are compared.
    for (const TypeNameRow& row : typeNameTable)
        if (row.typeName[0] == typeName[0] && typeName == row.typeName)
            decoder = row.decoder;
}

void ASN1DecoderInterface::selectByIdentifier(ASN1Bytes identifierOctets)
{
    decoder = decodeHex;
    if (identifierOctets.size() == 0)
        return;
    if (identifierOctets.size() > 1)
        selectByTypeName(idGetTypeName(identifierOctets));
    const BYTE first = identifierOctets.data()[0];
    for (const FirstOctetRow& row : firstOctetTable)
        if (first == row.octet)
            decoder = row.decoder;
}

// The decoder writes into a copy of the caller's text, which replaces it only when the
// decoder completes, so a refused content leaves the text as it was.
bool ASN1DecoderInterface::run(ASN1Bytes content, std::string& out)
{
    if (!decoder)
        return true;
    try {
        std::string text = out;
        decoder(content, text);
        out.swap(text);
        return true;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        CTX_SCOPE("ASN1DecoderInterface::derDecode");
        ctxPrintf(ctx, "caught unknown exception");
        return true;
    }
}

bool ASN1DecoderInterface::derDecode(const ASN1Object& node, std::string& out)
{
    if (!node.parsed)
        return false;
    selectByIdentifier(node.identifierOctets);
    return run(node.contentView(), out);
}

bool ASN1DecoderInterface::derDecode(const std::string& typeName, ASN1Bytes content,
                                     std::string& out)
{
    selectByTypeName(typeName);
    return run(content, out);
}

bool ASN1DecoderInterface::derDecodeById(ASN1Bytes identifierOctets,
                                         ASN1Bytes content, std::string& out)
{
    // selectByTypeName on the type-name text, without building it: the decoder of each type
    // name idTypeNameText gives (one per low five bits of a one-octet identifier, the
    // end-of-content octet, longer identifiers), worked out once.
    static const auto decoderOf = [](const char* typeName) {
        ASN1ValueDecoder found = decodeHex;
        for (const TypeNameRow& row : typeNameTable)
            if (row.typeName == typeName || std::strcmp(row.typeName, typeName) == 0)
                found = row.decoder;
        return found;
    };
    static const auto byLowBits = [] {
        std::array<ASN1ValueDecoder, 32> decoders{};
        for (int low = 0; low < 32; ++low) {
            const BYTE octet = static_cast<BYTE>(low == 0 ? 0x20 : low);
            decoders[static_cast<std::size_t>(low)] = decoderOf(idTypeNameText(ASN1Bytes(&octet, 1)));
        }
        return decoders;
    }();
    static const ASN1ValueDecoder endOfContent = decoderOf(EOC_DESCR);
    static const ASN1ValueDecoder noIdentifier = decoderOf(UNICODE_STRING_DESCR);
    static const ASN1ValueDecoder longIdentifier = decoderOf(HIGH_TAG_DESCR);
    if (identifierOctets.size() == 0)
        decoder = noIdentifier;
    else if (identifierOctets.size() != 1)
        decoder = longIdentifier;
    else if (identifierOctets.data()[0] == 0x00)
        decoder = endOfContent;
    else
        decoder = byLowBits[identifierOctets.data()[0] & 0x1F];
    return run(content, out);
}

bool ASN1DecoderInterface::derDecodeByIdentifier(ASN1Bytes identifierOctets,
                                                 ASN1Bytes content, std::string& out)
{
    selectByIdentifier(identifierOctets);
    return run(content, out);
}

bool ASN1DecoderInterface::derDecodeOctetString(ASN1Bytes content, std::string& out)
{
    // selectByTypeName(OCTET_STRING_DESCR) without the type-name text.
    decoder = decodeHex;
    return run(content, out);
}

bool ASN1DecoderInterface::derDecode(ASN1Bytes content, std::string& out)
{
    return derDecodeOctetString(content, out);
}
