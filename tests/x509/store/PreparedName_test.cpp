// Directory names prepared as RFC 5280 compares them in name constraints: the string values
// by RFC 4518 (case folding, NFKC, insignificant spaces, the characters whatever the string
// type), the RDNs as sets, and the names that cannot be read: strings ICU refuses and values in
// forms DER does not allow.
#include "x509/store/PreparedName.h"

#include "x509/cert/support/BuilderDer.h"

#include "sim/certs/Der.h"
#include "sim/certs/NameBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace der = simcerts::der;
using simcerts::Bytes;
using simcerts::StringType;

std::string prepared(const Bytes& value)
{
    std::string out = "<not read>";
    if (!prepareString(toTree(value), out))
        return "<not read>";
    return out;
}

std::vector<std::string> rdnsOf(const Bytes& name)
{
    std::vector<std::string> rdns;
    EXPECT_TRUE(prepareName(toTree(name), rdns)) << der::toHex(name);
    return rdns;
}

TEST(PreparedName, StringValuesByTheirCharacters)
{
    const struct {
        const char* label;
        Bytes value;
        std::string expected;  // UTF-8
    } cases[] = {
        {"upper case", der::printableString("EVIL"), "evil"},
        {"spaces at the ends and inside", der::printableString("  Palvorin   Test "), "palvorin test"},
        {"only spaces", der::printableString("   "), ""},
        {"UTF8String", der::utf8String("M\xC3\x9CLLER"), "m\xC3\xBCller"},
        {"BMPString", simcerts::directoryString(StringType::Bmp, "M\xC3\xBCller"), "m\xC3\xBCller"},
        {"BMPString surrogate pair", der::stringRaw(30, std::string("\xD8\x01\xDC\x37", 4)), "\xF0\x90\x90\xB7"},
        {"UniversalString", der::stringRaw(28, std::string("\0\0\0A\0\0\0\xC4", 8)), "a\xC3\xA4"},
        {"TeletexString where T.61 and ISO 8859-1 agree", der::stringRaw(20, "Caf\xA7 1\xB0"), "caf\xC2\xA7 1\xC2\xB0"},
        {"IA5String", der::ia5String("A@B.DE"), "a@b.de"},
        {"VisibleString", der::visibleString("Ab"), "ab"},
        {"NumericString", der::numericString("12 34"), "12 34"},
        {"sharp s folds to ss", der::utf8String("Stra\xC3\x9F" "e"), "strasse"},
        // NFKC: a letter and its combining mark, fullwidth letters, compatibility characters.
        {"decomposed umlaut", der::utf8String("A\xCC\x88rzte"), "\xC3\xA4rzte"},
        {"precomposed umlaut in capitals", der::utf8String("\xC3\x84RZTE"), "\xC3\xA4rzte"},
        {"fullwidth letters", der::utf8String("\xEF\xBC\xA5\xEF\xBC\xB6\xEF\xBC\xA9\xEF\xBC\xAC"), "evil"},
        {"ligature and roman numeral", der::utf8String("\xEF\xAC\x81le \xE2\x85\xA3"), "file iv"},
        {"Greek", der::utf8String("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"), "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},
        {"Cyrillic", der::utf8String("\xD0\x9C\xD0\x98\xD0\xA0"), "\xD0\xBC\xD0\xB8\xD1\x80"},
        {"tab, no-break space and ideographic space are spaces",
         der::utf8String("a\t\xC2\xA0" "b\xE3\x80\x80" "c"), "a b c"},
        {"soft hyphen, zero width space and controls are dropped",
         der::utf8String("ab\xC2\xAD" "c\xE2\x80\x8B" "d\x01" "e"), "abcde"},
        // NFKC writes the spacing accents as a space and a combining mark: that space is part of
        // a character, not an insignificant space, wherever it stands.
        {"acute accent at the end", der::utf8String("Evil\xC2\xB4"), "evil \xCC\x81"},
        {"diaeresis after a run of spaces", der::utf8String("Evil  \xC2\xA8"), "evil  \xCC\x88"},
        {"macron at the start", der::utf8String("\xC2\xAFGood"), " \xCC\x84good"},
        {"cedilla after leading spaces", der::utf8String("  \xC2\xB8Good"), " \xCC\xA7good"},
        {"combining acute without a space", der::utf8String("\xCC\x81" "Evil"), "\xCC\x81" "evil"},
        {"combining mark beyond the BMP at the start", der::utf8String(" \xF0\x9D\x85\xA5" "a"), " \xF0\x9D\x85\xA5" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(prepared(c.value), c.expected);
    }
}

// Printable ASCII is prepared without ICU, as its lower case: the same as ICU's preparation of
// it, for every character (one beside a non-ASCII letter goes through ICU).
TEST(PreparedName, PrintableAsciiAsIcuPreparesIt)
{
    for (char c = 0x20; c <= 0x7E; ++c) {
        SCOPED_TRACE(static_cast<int>(c));
        const std::string ascii = prepared(der::utf8String(std::string(1, c) + "A"));
        EXPECT_EQ(prepared(der::utf8String(std::string(1, c) + "A\xC3\x84")), ascii + "\xC3\xA4");
    }
}

TEST(PreparedName, ValuesThatCannotBeRead)
{
    const struct {
        const char* label;
        Bytes value;
    } cases[] = {
        {"malformed UTF-8", der::stringRaw(12, "a\xC3(")},
        {"overlong UTF-8", der::stringRaw(12, "\xC0\xAF")},
        {"UTF-8 surrogate", der::stringRaw(12, "\xED\xA0\x80")},
        {"UTF-8 beyond U+10FFFF", der::stringRaw(12, "\xF4\x90\x80\x80")},
        {"BMPString of an odd length", der::stringRaw(30, std::string("\0A\0", 3))},
        {"BMPString lone surrogate", der::stringRaw(30, std::string("\xD8\x01\0A", 4))},
        {"UniversalString beyond U+10FFFF", der::stringRaw(28, std::string("\0\x11\0\0", 4))},
        {"UniversalString of 3 octets", der::stringRaw(28, std::string("\0\0A", 3))},
        {"no string type", der::integer(5)},
        // Octets outside the type's repertoire, and a NUL: as the viewer, no reading.
        {"PrintableString of UTF-8 octets", der::stringRaw(19, "\xC3\x84rzte")},
        {"PrintableString with '#'", der::printableString("Evil#Corp")},
        {"IA5String of eight bits", der::stringRaw(22, "M\xFCller")},
        {"TeletexString with a T.61 diaeresis", der::stringRaw(20, "\xC8" "Arzte")},
        {"TeletexString written in Latin-1", der::stringRaw(20, "M\xFCller")},
        {"TeletexString with an ASCII number sign", der::stringRaw(20, "Evil#Corp")},
        {"UTF8String with a NUL", der::stringRaw(12, std::string("Evil\0Corporation", 16))},
        {"constructed UTF8String", der::tlv(0x2C, der::utf8String("a"))},
        {"PrintableString in the high-tag-number form", der::fromHex("1F 13 04 45 76 69 6C")},
        // What RFC 4518 prohibits, and code points its Unicode version (3.2) leaves unassigned.
        {"private use", der::utf8String("a\xEE\x80\x80")},
        {"replacement character", der::utf8String("a\xEF\xBF\xBD")},
        {"unassigned", der::utf8String("a\xCD\xB8")},
        {"capital sharp s, assigned after Unicode 3.2", der::utf8String("STRA\xE1\xBA\x9E" "E")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(prepared(c.value), "<not read>");
    }
}

TEST(PreparedName, RdnsMatchAsSetsInOrder)
{
    const Bytes organisation = simcerts::attributeTypeAndValue("O", StringType::Utf8, "Palvorin Test");
    const Bytes country = simcerts::attributeTypeAndValue("C", StringType::Printable, "de");
    const Bytes base = simcerts::NameBuilder().add("C", "DE").add("O", "PALVORIN  TEST").der();
    const std::vector<std::string> baseRdns = rdnsOf(base);
    ASSERT_EQ(baseRdns.size(), 2u);

    // The same RDNs in other string types, case and spaces, and one RDN more: in the subtree.
    const Bytes holder = der::sequence({der::set({country}), der::set({organisation}),
                                        der::set({simcerts::attributeTypeAndValue("CN", StringType::Bmp, "Anna")})});
    EXPECT_TRUE(nameInSubtree(rdnsOf(holder), baseRdns));
    EXPECT_FALSE(nameInSubtree(baseRdns, rdnsOf(holder)));
    EXPECT_TRUE(nameInSubtree(rdnsOf(holder), {}));  // the empty base holds every name

    // RDNs in the other order: not in it.
    EXPECT_FALSE(nameInSubtree(rdnsOf(der::sequence({der::set({organisation}), der::set({country})})), baseRdns));
    // The two attributes in one multi-valued RDN match it written in either order, nothing else.
    const std::vector<std::string> multi = rdnsOf(der::sequence({der::set({country, organisation})}));
    EXPECT_EQ(multi, rdnsOf(der::sequence({der::set({organisation, country})})));
    EXPECT_FALSE(nameInSubtree(multi, {baseRdns[0]}));
    // Another attribute type with the same value, a value of another type: different.
    EXPECT_NE(rdnsOf(simcerts::NameBuilder().add("OU", "de").der())[0], baseRdns[0]);
    const auto oidValued = [](const char* arcs) {
        return der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::oid(arcs)})})});
    };
    EXPECT_EQ(rdnsOf(oidValued("1.2.3")), rdnsOf(oidValued("1.2.3")));
    EXPECT_NE(rdnsOf(oidValued("1.2.3")), rdnsOf(oidValued("1.2.4")));
    // A value of the other types by its identifier and content (its length is in DER, see
    // NamesThatCannotBeRead): the type counts.
    const auto valued = [](const char* valueHex) {
        return der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::fromHex(valueHex)})})});
    };
    EXPECT_NE(rdnsOf(valued("0A 01 05")), rdnsOf(valued("02 01 05")));
    EXPECT_NE(rdnsOf(valued("03 02 07 00")), rdnsOf(valued("03 02 07 80")));
}

TEST(PreparedName, NamesThatCannotBeRead)
{
    const Bytes attribute = simcerts::attributeTypeAndValue("O", StringType::Printable, "Evil");
    // The constructed element in the indefinite form: 80, its content, 00 00.
    const auto indefinite = [](const Bytes& element) {
        Bytes out{element[0], 0x80};
        out.insert(out.end(), element.begin() + 2, element.end());
        out.insert(out.end(), {0x00, 0x00});
        return out;
    };
    Bytes primitiveName = der::sequence({der::set({attribute})});
    primitiveName[0] = 0x10;
    const struct {
        const char* label;
        Bytes name;
    } cases[] = {
        {"primitive SEQUENCE", primitiveName},
        {"RDN that is no SET", der::sequence({der::sequence({attribute})})},
        {"empty RDN", der::sequence({der::set({})})},
        {"attribute of three elements", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::printableString("a"),
                                                                                der::printableString("b")})})})},
        {"attribute type no OBJECT IDENTIFIER", der::sequence({der::set({der::sequence({der::integer(1), der::printableString("a")})})})},
        {"value that does not decode", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::stringRaw(12, "\xFF")})})})},
        // Forms DER does not allow, which would otherwise compare by their octets.
        {"constructed PrintableString", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"),
                                                                                der::fromHex("33 06 13 04 45 76 69 6C")})})})},
        {"constructed UTF8String in two segments",
         der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::fromHex("2C 08 0C 02 45 76 0C 02 69 6C")})})})},
        {"high-tag-number form", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::fromHex("1F 13 04 45 76 69 6C")})})})},
        {"constructed string inside a value of another type",
         der::sequence({der::set({der::sequence({der::oid("2.5.4.16"), der::sequence({der::fromHex("33 03 13 01 41")})})})})},
        // A value wrapped in a SEQUENCE or SET, a type not in DER.
        {"value in a SEQUENCE", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"),
                                                                        der::sequence({der::printableString("Evil")})})})})},
        {"value in a SET", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"),
                                                                   der::set({der::printableString("Evil")})})})})},
        {"padded type", der::sequence({der::set({der::sequence({der::fromHex("06 04 55 04 80 0A"), der::printableString("Evil")})})})},
        {"cut type", der::sequence({der::set({der::sequence({der::fromHex("06 04 55 04 0A 80"), der::printableString("Evil")})})})},
        {"empty type", der::sequence({der::set({der::sequence({der::fromHex("06 00"), der::printableString("Evil")})})})},
        {"string ICU refuses", der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::utf8String("\xEE\x80\x80")})})})},
        // Values of the other types not in DER: the viewer cannot show them as one text either.
        {"BIT STRING with an unused bit set",
         der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::fromHex("03 02 07 81")})})})},
        {"INTEGER with a leading 00", der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::fromHex("02 02 00 05")})})})},
        {"UTCTime without seconds", der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::utcTime("0801010000Z")})})})},
        // Lengths DER does not allow, anywhere in an attribute: the value, its record, its RDN, its type.
        {"INTEGER's length in the long form",
         der::sequence({der::set({der::sequence({der::oid("2.5.4.45"), der::fromHex("02 81 01 05")})})})},
        {"UTF8String's length with a leading zero octet",
         der::sequence({der::set({der::sequence({der::oid("2.5.4.10"), der::fromHex("0C 82 00 04 45 76 69 6C")})})})},
        {"record's length in the long form", der::sequence({der::set({der::withLongLength(attribute, 1)})})},
        {"record in the indefinite form", der::sequence({der::set({indefinite(attribute)})})},
        {"RDN's length with a leading zero octet", der::sequence({der::withLongLength(der::set({attribute}), 2)})},
        {"RDN in the indefinite form", der::sequence({indefinite(der::set({attribute}))})},
        {"type's length in the long form",
         der::sequence({der::set({der::sequence({der::fromHex("06 81 03 55 04 0A"), der::printableString("Evil")})})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> rdns;
        EXPECT_FALSE(prepareName(toTree(c.name), rdns));
    }
    // The empty name and a directoryName's implicit [4] form are names.
    std::vector<std::string> rdns{"stale"};
    EXPECT_TRUE(prepareName(toTree(der::sequence({})), rdns));
    EXPECT_TRUE(rdns.empty());
    EXPECT_EQ(rdnsOf(der::tlv(0xA4, der::set({attribute}))), rdnsOf(der::sequence({der::set({attribute})})));
}

} // namespace
