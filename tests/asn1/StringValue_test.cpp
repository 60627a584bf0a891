// The one reading of string values: each type by its own repertoire, no NUL, a TeletexString
// only where T.61 and Latin-1 agree; object identifiers in DER only.
#include "asn1/StringValue.h"

#include "asn1/ASN1Object.h"

#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr StringReading READ = StringReading::Characters;
constexpr StringReading UNCERTAIN = StringReading::Uncertain;
constexpr StringReading UNREADABLE = StringReading::Unreadable;

// Each row gives one identifier octet and its content octets, without a length, to readString and
// pins both results: the reading it returns and the characters it leaves in the output.
TEST(StringValue, EachTypeReadsItsOwnRepertoire)
{
    const struct {
        const char* what;
        // The whole identifier octet, class and form bits included; 0x13 is universal, primitive,
        // number 19.
        BYTE identifier;
        const char* content;
        StringReading reading;
        // What the output must hold afterwards: empty in each UNREADABLE row, but filled in the
        // UNCERTAIN ones. For TeletexString C8 41 the T.61 diaeresis stands before its letter and
        // both become U+00C4; FC reads as U+00FE, so a Latin-1 "Müller" comes out altered. Octets
        // 23 and 00 turn into a dot there.
        std::u32string characters;
    } cases[] = {
        {"PrintableString", 0x13, "45 76 69 6C 20 28 2B 29", READ, U"Evil (+)"},
        {"PrintableString with '#'", 0x13, "45 76 69 6C 23 43 6F 72 70", UNREADABLE, U""},
        {"PrintableString with '@'", 0x13, "61 40 62", UNREADABLE, U""},
        {"PrintableString of UTF-8 octets", 0x13, "C3 84 72 7A 74 65", UNREADABLE, U""},
        {"PrintableString of Latin-1 octets", 0x13, "4D FC 6C 6C 65 72", UNREADABLE, U""},
        {"IA5String", 0x16, "61 40 65 78 61 6D 70 6C 65 2E 6F 72 67", READ, U"a@example.org"},
        {"IA5String of eight bits", 0x16, "4D FC 6C 6C 65 72", UNREADABLE, U""},
        {"IA5String with a NUL", 0x16, "45 76 69 6C 00 43", UNREADABLE, U""},
        {"NumericString", 0x12, "31 32 20 33", READ, U"12 3"},
        {"NumericString with a letter", 0x12, "31 41", UNREADABLE, U""},
        {"VisibleString", 0x1A, "7E 41", READ, U"~A"},
        {"VisibleString with a control", 0x1A, "41 0A", UNREADABLE, U""},
        {"UTF8String", 0x0C, "C3 84 72 7A 74 65", READ, U"\u00C4rzte"},
        {"UTF8String beyond the BMP", 0x0C, "45 76 69 6C F0 9D 90 80", READ, U"Evil\U0001D400"},
        {"UTF8String with a NUL", 0x0C, "45 76 69 6C 00 43 6F 72 70", UNREADABLE, U""},
        {"UTF8String, overlong", 0x0C, "C0 AF", UNREADABLE, U""},
        {"UTF8String, a surrogate", 0x0C, "ED A0 80", UNREADABLE, U""},
        {"BMPString with a pair", 0x1E, "00 45 D8 35 DC 00", READ, U"E\U0001D400"},
        {"BMPString, a lone surrogate", 0x1E, "D8 35 00 45", UNREADABLE, U""},
        {"BMPString, odd", 0x1E, "00 45 00", UNREADABLE, U""},
        {"BMPString with a NUL", 0x1E, "00 45 00 00", UNREADABLE, U""},
        {"UniversalString", 0x1C, "00 00 00 61 00 00 00 40", READ, U"a@"},
        {"UniversalString beyond U+10FFFF", 0x1C, "00 11 00 00", UNREADABLE, U""},
        // TeletexString: read where T.61 and Latin-1 agree, else its T.61 reading, uncertain.
        {"TeletexString of plain letters", 0x14, "41 65 72 7A 74 65 20 47 6D 62 48", READ, U"Aerzte GmbH"},
        {"TeletexString with a Latin-1 sign both share", 0x14, "31 B0", READ, U"1\u00B0"},
        {"TeletexString with a T.61 diaeresis", 0x14, "C8 41 72 7A 74 65", UNCERTAIN, U"\u00C4rzte"},
        {"TeletexString with the T.61 number sign", 0x14, "45 76 69 6C A6 43", UNCERTAIN, U"Evil#C"},
        {"TeletexString with an ASCII number sign", 0x14, "45 23", UNCERTAIN, U"E."},
        {"TeletexString written in Latin-1", 0x14, "4D FC 6C 6C 65 72", UNCERTAIN, U"M\u00FEller"},
        {"TeletexString with a NUL", 0x14, "45 00 43", UNCERTAIN, U"E.C"},
        {"no string type", 0x04, "41", UNREADABLE, U""},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that an UNREADABLE row proves the output is cleared and not just
        // left alone.
        std::u32string characters = U"old";
        const ByteBuffer content = fromHex(c.content);
        EXPECT_EQ(readString(c.identifier, content, characters), c.reading) << c.what;
        EXPECT_EQ(characters, c.characters) << c.what;
    }
}

// The octet 33 is 13 with the constructed bit 0x20 set: the same type, yet refused even though a
// readable string lies inside.
TEST(StringValue, ANodeIsReadOnlyInItsPrimitiveOneOctetForm)
{
    const struct {
        const char* encoding;
        StringReading reading;
    } cases[] = {
        {"13 04 45 76 69 6C", READ},
        {"33 06 13 04 45 76 69 6C", UNREADABLE},  // constructed
        {"1F 13 04 45 76 69 6C", UNREADABLE},     // high-tag-number form
        {"30 06 13 04 45 76 69 6C", UNREADABLE},  // a SEQUENCE holding the string
        {"80 04 45 76 69 6C", UNREADABLE},        // context-specific
    };
    for (const auto& c : cases) {
        ASN1Object node;
        // Each encoding has to parse as a node, so a refusal below comes from readStringValue and
        // not from a malformed input.
        ASSERT_TRUE(node.parse(fromHex(c.encoding))) << c.encoding;
        std::u32string characters;
        EXPECT_EQ(readStringValue(node, characters), c.reading) << c.encoding;
    }
}

TEST(StringValue, WideUnitsPairCharactersBeyondTheBmp)
{
    // U+1D400 less 0x10000 is 0xD400: its upper ten bits, 0x35, give D835 and its lower ten, 0,
    // give DC00. U+1F600 leaves 0xF600, hence D83D and DE00. Three characters become five units.
    EXPECT_EQ(wideUnitsOf(U"A\U0001D400\U0001F600"), std::wstring({L'A', 0xD835, 0xDC00, 0xD83D, 0xDE00}));
}

TEST(StringValue, ObjectIdentifiersInDerOnly)
{
    // Content octets only. In 88 37 the first subidentifier spans two octets: 8 * 128 + 55 = 1079,
    // which is 2.999, so the first octet may carry the continuation bit. A lone 00 is 0.0.
    for (const char* der : {"55 04 0A", "2A 86 48 86 F7 0D 01 09 01", "00", "88 37"}) {
        const ByteBuffer content = fromHex(der);
        EXPECT_TRUE(isDerObjectIdentifier(content)) << der;
    }
    // The refused forms are empty content, a subidentifier padded with a leading 80 (at the start,
    // in the middle or twice over), and a last octet whose continuation bit is still set, as in 55
    // 04 8A.
    for (const char* notDer : {"", "55 04 80 0A", "80 55 04 0A", "55 04 0A 80", "55 04 8A", "2A 80 80 01"}) {
        const ByteBuffer content = fromHex(notDer);
        EXPECT_FALSE(isDerObjectIdentifier(content)) << notDer;
    }
}

} // namespace
