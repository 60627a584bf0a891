// Value texts of primitive ASN.1 values, decoder choice by type name and by identifier octets,
// and the dumps of ASN1Object that show them.
#include "asn1/ASN1DecoderInterface.h"

#include "asn1/ASN1Object.h"
#include "asn1/DerValue.h"
#include "foundation/core/ContextCpp.h"

#include "support/Bytes.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

// The length comes from the string's size, not from a terminating zero, so an empty text gives
// empty content; the Times table uses that for its empty rows.
ByteBuffer ascii(const std::string& text)
{
    return ByteBuffer(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}

// Decodes through derDecode by type name. The text starts as "unchanged" because derDecode can
// return true without writing one, as it does for bad UTF-8; such a result then differs from the
// expected text instead of passing as an empty one.
std::string decoded(const std::string& typeName, const ByteBuffer& content)
{
    std::string out = "unchanged";
    ASN1DecoderInterface decoder;
    EXPECT_TRUE(decoder.derDecode(typeName, content, out)) << typeName << " " << hexText(content);
    return out;
}

// A failed parse is recorded but does not stop the test; the node is returned in whatever state
// the parser left it.
ASN1Object parsed(const std::string& hex)
{
    ASN1Object node;
    EXPECT_TRUE(node.parse(fromHex(hex))) << hex;
    return node;
}

// One row of the tables below. The content is kept as octets so that a row can be written with
// fromHex or with ascii, whichever reads better.
struct DecodeCase {
    const char* typeName;
    ByteBuffer content;
    std::string expected;
};

// GoogleTest prints a failing parameter through this operator. It finds it by argument-dependent
// lookup, so it has to stay in the namespace of DecodeCase.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c)
{
    return os << c.typeName << " [" << hexText(c.content) << "]";
}

// The parameterised runs are registered under their table's prefix, such as Numbers/ValueTexts.
// The plain TEST(ValueTexts, ...) cases therefore form a suite of their own and don't use this
// fixture.
class ValueTexts : public testing::TestWithParam<DecodeCase> {};

// Shared body of the five tables below. It goes through decoded(), so a row also demands that
// derDecode returns true; content that must be refused belongs in the separate tests instead.
TEST_P(ValueTexts, DecodeByTypeName)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decoded(c.typeName, c.content), c.expected);
}

// Base-128 groups, high bit set on all but the last octet of an arc. 86 F7 0D is 6*16384 + 119*128
// + 13 = 113549. The first subidentifier holds two arcs: 2A is 42, so 1 and 42-40 = 2; 88 37 is
// 8*128 + 55 = 1079, so 2 and 1079-80 = 999. The same subtraction must hold beyond 64 bits: 82,
// eight times 80 and 00 is 2^64, which gives 2 and 2^64 - 80.
INSTANTIATE_TEST_SUITE_P(ObjectIdentifiers, ValueTexts, testing::Values(
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("55 1D 0F"), "2 5 29 15"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2B 06 01 05 05 07 03 02"), "1 3 6 1 5 5 7 3 2"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2A 86 48 86 F7 0D 01 01 01"), "1 2 840 113549 1 1 1"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("60 86 48 01 65 03 04 02 01"), "2 16 840 1 101 3 4 2 1"},
    // The first subidentifier gives two arcs: 0..39, 40..79, 80 and above.
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("00"), "0 0"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("27"), "0 39"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("28"), "1 0"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("4F"), "1 39"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("50"), "2 0"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("88 37"), "2 999"},
    // Arcs beyond 32 and 64 bits.
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2A 88 80 80 80 00"), "1 2 2147483648"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2A 8F FF FF FF 7F"), "1 2 4294967295"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2A FF FF FF FF FF FF FF FF 7F"), "1 2 9223372036854775807"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("2A 82 80 80 80 80 80 80 80 80 00 03"),
               "1 2 18446744073709551616 3"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("82 80 80 80 80 80 80 80 80 00"), "2 18446744073709551536"},
    DecodeCase{"OBJECT_IDENTIFIER", fromHex("83 80 80 80 80 80 80 80 80 80 80 80 00"),
               "2 58028439341502200385896368"}));

// An identifier not in DER has no text: a padded subidentifier, a cut last one, no octets.
TEST(ValueTexts, ObjectIdentifiersNotInDerAreRefused)
{
    CTX_SCOPE("OidNotInDer");
    // In 55 04 80 0A the leading 80 adds only zero bits, so the arc would read as 10 just like a
    // plain 0A; padding in the first subidentifier (80 01) is refused as well. In 55 1D 8F the
    // last octet still announces a following one.
    for (const char* hex : {"2A 80 80 01", "55 04 80 0A", "80 01", "55 1D 8F", "55 04 0A 80", "8F", ""}) {
        std::string out = "unchanged";
        ASN1DecoderInterface decoder;
        const ByteBuffer content = fromHex(hex);
        EXPECT_FALSE(decoder.derDecode(std::string("OBJECT_IDENTIFIER"), content, out)) << hex;
        EXPECT_EQ(out, "unchanged") << hex;
        // Wraps the same content in a complete node. The one-octet length is enough because the
        // contents are far below 128 octets, and the node itself parses: only its value has no
        // text.
        ByteBuffer node = fromHex("06");
        node.append(static_cast<BYTE>(content.size()));
        node.insert(node.size(), content);
        std::string text = "old";
        // The old text is replaced by the type name and a space with nothing after it, so the
        // getter shows the failed decoding as a missing value.
        parsed(hexText(node)).getValueText(text, true);
        EXPECT_EQ(text, "OBJECT_IDENTIFIER ") << hex;
    }
}

// Octets are read big-endian, 01 00 as 1*256 + 0. The 17-octet row drops its leading zero and
// prints a 128-bit number, so the conversion cannot go through a built-in integer. A NULL that
// carries content is not refused: derDecode returns true and puts a marker text in place of a
// value.
INSTANTIATE_TEST_SUITE_P(Numbers, ValueTexts, testing::Values(
    DecodeCase{"INTEGER", fromHex("01 00"), "256"},
    DecodeCase{"INTEGER", fromHex("05"), "5"},
    DecodeCase{"INTEGER", fromHex(""), "0"},
    // No sign is read: a negative DER integer reads as its unsigned value.
    DecodeCase{"INTEGER", fromHex("FF"), "255"},
    DecodeCase{"INTEGER", fromHex("80"), "128"},
    DecodeCase{"INTEGER", fromHex("FF FF FF FF"), "4294967295"},
    // Leading zero octets (the sign padding of DER) do not count.
    DecodeCase{"INTEGER", fromHex("00 FF"), "255"},
    DecodeCase{"INTEGER", fromHex("00 00 00 01"), "1"},
    DecodeCase{"INTEGER", fromHex("00 8F E2 46 E6 92 2D 80 2D 1C 06 6E 6B F8 1D C4 1B"),
               "191254500523661293157851376484314104859"},
    DecodeCase{"ENUMERATED", fromHex("0A"), "10"},
    DecodeCase{"BOOLEAN", fromHex("FF"), "TRUE"},
    DecodeCase{"BOOLEAN", fromHex("00"), "FALSE"},
    DecodeCase{"NULL", fromHex(""), ""},
    DecodeCase{"NULL", fromHex("00"), "*NULL hat ContentBytes*"}));

// The first octet counts the unused bits at the end. A5 is 10100101, so 03 A5 drops three bits and
// leaves 10100; 07 0F 80 keeps 16-7 = 9 bits, 000011111. The dropped bits need not be zero.
// Content that is empty, or holds just the count 00, gives an empty text and still succeeds.
INSTANTIATE_TEST_SUITE_P(BitStrings, ValueTexts, testing::Values(
    DecodeCase{"BIT_STRING", fromHex(""), ""},
    DecodeCase{"BIT_STRING", fromHex("00"), ""},
    DecodeCase{"BIT_STRING", fromHex("00 A5"), "10100101"},
    DecodeCase{"BIT_STRING", fromHex("01 A5"), "1010010"},
    DecodeCase{"BIT_STRING", fromHex("02 A5"), "101001"},
    DecodeCase{"BIT_STRING", fromHex("03 A5"), "10100"},
    DecodeCase{"BIT_STRING", fromHex("04 F0"), "1111"},
    DecodeCase{"BIT_STRING", fromHex("05 A5"), "101"},
    DecodeCase{"BIT_STRING", fromHex("06 A5"), "10"},
    DecodeCase{"BIT_STRING", fromHex("07 80"), "1"},
    DecodeCase{"BIT_STRING", fromHex("07 0F 80"), "000011111"},
    // All eight bits of the one octet unused: no bits, but nothing read beyond the content.
    DecodeCase{"BIT_STRING", fromHex("08 FF"), ""}));

// Missing parts are filled in before the zone: 9912311200-0500 gains the seconds 00 in front of
// -0500, and +01 becomes +0100. The year rule turns at 70, so 69 gives 2069 and 70 gives 1970.
// Texts too short to be a time are not refused: an empty UTCTIME_SHORT still gets its century and
// reads "20", while the UTCTIME text 2009 comes back as it is.
INSTANTIATE_TEST_SUITE_P(Times, ValueTexts, testing::Values(
    // UTCTime: the century follows the two-digit-year rule (below 70 is 20xx).
    DecodeCase{"UTCTIME_SHORT", ascii("0912311200Z"), "20091231120000Z"},
    DecodeCase{"UTCTIME_SHORT", ascii("091231120000+0100"), "20091231120000+0100"},
    DecodeCase{"UTCTIME_SHORT", ascii("991231235959Z"), "19991231235959Z"},
    DecodeCase{"UTCTIME_SHORT", ascii("9912311200-0500"), "19991231120000-0500"},
    DecodeCase{"UTCTIME_SHORT", ascii("700101000000Z"), "19700101000000Z"},
    DecodeCase{"UTCTIME_SHORT", ascii("691231235959Z"), "20691231235959Z"},
    DecodeCase{"UTCTIME_SHORT", ascii(""), "20"},
    DecodeCase{"UTCTIME_SHORT", ascii("9"), "209"},
    // GeneralizedTime: fractions dropped, missing minutes and seconds filled.
    DecodeCase{"UTCTIME", ascii("20091231120000.5Z"), "20091231120000Z"},
    DecodeCase{"UTCTIME", ascii("19991231235959.123-0530"), "19991231235959-0530"},
    DecodeCase{"UTCTIME", ascii("2009123112Z"), "20091231120000Z"},
    DecodeCase{"UTCTIME", ascii("200912311200Z"), "20091231120000Z"},
    DecodeCase{"UTCTIME", ascii("20091231120000Z"), "20091231120000Z"},
    DecodeCase{"UTCTIME", ascii("20091231120000"), "20091231120000"},
    DecodeCase{"UTCTIME", ascii("20091231120000+01"), "20091231120000+0100"},
    DecodeCase{"UTCTIME", ascii("2009123112+01"), "20091231120000+0100"},
    DecodeCase{"UTCTIME", ascii("200912311200+0100"), "20091231120000+0100"},
    DecodeCase{"UTCTIME", ascii("2009"), "2009"},
    DecodeCase{"UTCTIME", ascii(""), ""}));

// The wide kinds give their UTF-16 units as hex, high octet first and a space after every octet:
// E2 82 AC is U+20AC and reads "20 AC ". In T.61 an accent precedes its letter, so C2 65 is one
// character, U+00E9. Printable and IA5 strings come back as characters; the remaining rows, an
// unknown type name among them, as plain hex.
INSTANTIATE_TEST_SUITE_P(Strings, ValueTexts, testing::Values(
    DecodeCase{"UNICODE_STRING", fromHex("00 41 00 42"), "00 41 00 42 "},
    DecodeCase{"UTF8STRING", fromHex("41 42"), "00 41 00 42 "},
    DecodeCase{"UTF8STRING", fromHex("C3 A4 E2 82 AC"), "00 E4 20 AC "},
    DecodeCase{"UTF8STRING", fromHex(""), ""},
    DecodeCase{"T61STRING", fromHex("41 42"), "00 41 00 42 "},
    DecodeCase{"T61STRING", fromHex("C2 65"), "00 E9 "},
    DecodeCase{"T61STRING", fromHex(""), ""},
    DecodeCase{"PRINTABLE_STRING", ascii("Hi there"), "Hi there"},
    DecodeCase{"IA5STRING", ascii("a@b.de"), "a@b.de"},
    DecodeCase{"OCTET_STRING", fromHex("AB CD"), "AB CD "},
    DecodeCase{"OCTET_STRING", fromHex(""), ""},
    DecodeCase{"SEQUENCE_OF", fromHex("02 01"), "02 01 "},
    DecodeCase{"NO_SUCH_TYPE", fromHex("01"), "01 "}));

TEST(ValueTexts, BitStringWithMoreUnusedBitsThanBitsIsRefused)
{
    CTX_SCOPE("BadBitString");
    // The count exceeds the bits that follow: 1 of 0, 9 of 8 and 255 of 16. The limit itself, 08
    // FF, is accepted in the table above and gives an empty text.
    for (const char* hex : {"01", "09 FF", "FF 00 00"}) {
        std::string out = "unchanged";
        ASN1DecoderInterface decoder;
        const ByteBuffer content = fromHex(hex);
        EXPECT_FALSE(decoder.derDecode(std::string("BIT_STRING"), content, out)) << hex;
        EXPECT_EQ(out, "unchanged") << hex;
        EXPECT_NE(errorReport().find("BIT STRING: "), std::string::npos) << hex;
    }
    // The node getter and the dumps go on without a value.
    const ASN1Object node = parsed("03 02 09 FF");
    std::string text = "old";
    node.getValueText(text, true);
    EXPECT_EQ(text, "BIT_STRING ");
    std::ostringstream line;
    node.traverseShort(line, {});
    // In a dump line the parentheses hold the number of children. The brackets hold the tag number
    // and the identifier octets, then the size of the node's own content and the length octets.
    // The value comes last and is empty here.
    EXPECT_EQ(line.str(), "  (0)BIT_STRING[3,03 :2,02 ]\r\n");
}

// A BOOLEAN only in DER, the one octet FF or 00: BER's other TRUE octets, none or more than one
// are no value either reading takes (asn1/DerValue.h), by type name and by identifier alike.
TEST(ValueTexts, BooleanNotInDerIsRefused)
{
    CTX_SCOPE("BadBoolean");
    for (const char* hex : {"01", "80", "", "FF FF", "FF 00", "00 00"}) {
        SCOPED_TRACE(hex);
        const ByteBuffer content = fromHex(hex);
        std::string out = "unchanged";
        ASN1DecoderInterface decoder;
        EXPECT_FALSE(decoder.derDecode(std::string("BOOLEAN"), content, out));
        // The second route, by identifier octet, must refuse in the same way. Both calls share the
        // text, so the one check after them covers both.
        const ByteBuffer identifier = fromHex("01");
        EXPECT_FALSE(decoder.derDecodeByIdentifier(identifier, content, out));
        EXPECT_EQ(out, "unchanged");
        EXPECT_NE(errorReport().find("BOOLEAN not in DER"), std::string::npos);
        bool value = true;
        EXPECT_FALSE(readDerBoolean(content, value));
        // readDerBoolean and readDerValue read the value without the decoder class; they have to
        // agree with it on what counts as a BOOLEAN.
        std::u32string text = U"unchanged";
        EXPECT_FALSE(readDerValue(0x01, content, text));
    }
    for (const auto& [hex, expected] : {std::pair{"FF", true}, std::pair{"00", false}}) {
        // Starts as the opposite of the expected value, so a call that returns true without
        // writing the result fails the test.
        bool value = !expected;
        const ByteBuffer content = fromHex(hex);
        EXPECT_TRUE(readDerBoolean(content, value));
        EXPECT_EQ(value, expected);
    }
    // The node getter goes on without a value.
    std::string text = "old";
    parsed("01 01 01").getValueText(text, true);
    EXPECT_EQ(text, "BOOLEAN ");
}

// A true return from derDecode does not mean that a text was written. A caller that must tell "no
// text" from a text has to preset the output, as this test does.
TEST(ValueTexts, BadUtf8AndANulLeaveTheTextWhileT61AlwaysGivesOne)
{
    CTX_SCOPE("BadUtf8");
    std::string out = "unchanged";
    ASN1DecoderInterface decoder;
    // FF occurs nowhere in valid UTF-8. The valid 41 before it must not come through as a partial
    // text either.
    const ByteBuffer badOctet = fromHex("41 FF 42");
    EXPECT_TRUE(decoder.derDecode(std::string("UTF8STRING"), badOctet, out));
    EXPECT_EQ(out, "unchanged");
    // A zero octet would end what a display shows: no text rather than a part of it.
    const ByteBuffer zeroInside = fromHex("45 76 69 6C 00 43 6F 72 70");
    EXPECT_TRUE(decoder.derDecode(std::string("UTF8STRING"), zeroInside, out));
    EXPECT_EQ(out, "unchanged");
    const ByteBuffer t61 = fromHex("FF");
    // The text still holds "unchanged" from the two calls above, so any other value shows that
    // T.61 decoding wrote one. Which text FF gives is left open.
    EXPECT_TRUE(decoder.derDecode(std::string("T61STRING"), t61, out));
    EXPECT_NE(out, "unchanged");
}

// A character beyond U+FFFF is the surrogate pair of its UTF-16 form, never dropped.
TEST(ValueTexts, CharactersBeyondTheBmpAreSurrogatePairs)
{
    // Worked for U+1D400: less 10000 hex it is D400; the upper ten bits, 35 hex, give D800 + 35 =
    // D835 and the lower ten bits, 0, give DC00. U+1F600 leaves F600, hence D83D and DE00.
    const struct {
        const char* utf8;
        const char* units;
    } cases[] = {
        {"45 76 69 6C F0 9D 90 80", "00 45 00 76 00 69 00 6C D8 35 DC 00 "},  // Evil + U+1D400
        {"F0 A0 80 8B", "D8 40 DC 0B "},                                      // U+2000B, CJK extension B
        {"F0 9F 98 80 41", "D8 3D DE 00 00 41 "},                             // U+1F600 and A
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded("UTF8STRING", fromHex(c.utf8)), c.units) << c.utf8;
}

// The name comes from the tag number, so 82 is an INTEGER and A1 a BOOLEAN. Tag number 0 is the
// exception: 00 is EOC, but A0 gets UNICODE_STRING, as do an empty identifier and a lone 1F.
TEST(TypeNames, OfIdentifierOctets)
{
    const struct {
        const char* identifier;
        const char* typeName;
    } cases[] = {
        {"30", "SEQUENCE_OF"}, {"31", "SET_OF"},    {"02", "INTEGER"},       {"82", "INTEGER"},
        {"A1", "BOOLEAN"},     {"01", "BOOLEAN"},   {"03", "BIT_STRING"},    {"04", "OCTET_STRING"},
        {"05", "NULL"},        {"06", "OBJECT_IDENTIFIER"},                  {"0A", "ENUMERATED"},
        {"13", "PRINTABLE_STRING"},                 {"14", "T61STRING"},     {"16", "IA5STRING"},
        {"18", "UTCTIME"},     {"17", "UTCTIME_SHORT"},                      {"1E", "UNICODE_STRING"},
        {"0C", "UTF8STRING"},  {"00", "EOC"},       {"A0", "UNICODE_STRING"}, {"", "UNICODE_STRING"},
        {"1F", "UNICODE_STRING"},
        // More than one octet: no string, whatever number it holds.
        {"1F 21", "HIGH_TAG_NUMBER"}, {"1F 02", "HIGH_TAG_NUMBER"}, {"1F 13", "HIGH_TAG_NUMBER"}, {"5F 20", "HIGH_TAG_NUMBER"},
    };
    for (const auto& c : cases) {
        const ByteBuffer identifier = fromHex(c.identifier);
        EXPECT_EQ(idGetTypeName(identifier), c.typeName) << c.identifier;
    }

    // These are the names whose value text is the hex of UTF-16 units and not readable characters,
    // so code that wants to show them has to convert first.
    for (const char* wide : {"UNICODE_STRING", "UTF8STRING", "T61STRING"})
        EXPECT_TRUE(isWideStringTypeName(wide)) << wide;
    for (const char* other : {"PRINTABLE_STRING", "OCTET_STRING", "IA5STRING", "HIGH_TAG_NUMBER", ""})
        EXPECT_FALSE(isWideStringTypeName(other)) << other;
}

// derDecodeByIdentifier chooses by the full identifier octet, class bits included. A tagged value
// therefore falls back to hex, while the choice by type name would still read it as its universal
// kind.
TEST(DecoderChoice, ByIdentifierComparesTheWholeOctet)
{
    // The content of the 17 row spells 991231235959Z and that of the 18 row 2009123112Z, so both
    // show the time rules at work. UniversalString uses four octets per character: 00 01 D4 00 is
    // U+1D400 and becomes the units D835 DC00.
    const struct {
        const char* identifier;
        const char* content;
        const char* expected;
    } cases[] = {
        {"02", "05", "5"},
        {"82", "05", "05 "},           // context-specific [2]: hex, not INTEGER
        {"A6", "55 1D 0F", "55 1D 0F "},
        {"06", "55 1D 0F", "2 5 29 15"},
        {"03", "04 F0", "1111"},
        {"01", "FF", "TRUE"},
        {"17", "3939313233313233353935395A", "19991231235959Z"},
        {"18", "323030393132333131325A", "20091231120000Z"},
        {"1E", "00 41", "00 41 "},
        {"0C", "41", "00 41 "},
        {"14", "41", "00 41 "},
        {"13", "41", "A"},
        // NumericString, VisibleString, UniversalString: the units of their characters.
        {"12", "31 32", "00 31 00 32 "},
        {"1A", "61 62 63", "00 61 00 62 00 63 "},
        {"1C", "00 00 00 61 00 01 D4 00", "00 61 D8 35 DC 00 "},
        {"1F 06", "55", "55 "},         // high-tag-number form: hex
        {"", "55", "55 "},
    };
    for (const auto& c : cases) {
        std::string out;
        ASN1DecoderInterface decoder;
        const ByteBuffer identifier = fromHex(c.identifier);
        const ByteBuffer content = fromHex(c.content);
        EXPECT_TRUE(decoder.derDecodeByIdentifier(identifier, content, out));
        EXPECT_EQ(out, c.expected) << c.identifier;
    }
    // By the type name of the identifier the class does not count.
    std::string out;
    ASN1DecoderInterface decoder;
    const ByteBuffer tagged = fromHex("82");
    const ByteBuffer twoOctets = fromHex("01 00");
    // The identifier 82 is named INTEGER, so 01 00 reads as 256 here; derDecodeByIdentifier would
    // give the hex "01 00 ".
    EXPECT_TRUE(decoder.derDecodeById(tagged, twoOctets, out));
    EXPECT_EQ(out, "256");
    const ByteBuffer oneOctet = fromHex("0A");
    EXPECT_TRUE(decoder.derDecodeOctetString(oneOctet, out));
    EXPECT_EQ(out, "0A ");
    const ByteBuffer none;
    // The text still holds "0A " from the call before, so empty content must really write an empty
    // text and not leave the old one.
    EXPECT_TRUE(decoder.derDecode(none, out));
    EXPECT_EQ(out, "");
}

// Decoding a whole node uses its full identifier octet: 82 01 05 gives hex, 02 01 05 gives a
// number.
TEST(DecoderChoice, NodeMustBeParsed)
{
    std::string out;
    ASN1DecoderInterface decoder;
    EXPECT_TRUE(decoder.derDecode(parsed("82 01 05"), out));
    EXPECT_EQ(out, "05 ");
    EXPECT_TRUE(decoder.derDecode(parsed("02 01 05"), out));
    EXPECT_EQ(out, "5");

    // Clearing the flag by hand leaves all octets in place, so the refusal can come from the flag
    // alone.
    ASN1Object unparsed = parsed("02 01 07");
    unparsed.parsed = false;
    out = "unchanged";
    EXPECT_FALSE(decoder.derDecode(unparsed, out));
    EXPECT_EQ(out, "unchanged");
}

TEST(ValueGetters, UseTheValueTexts)
{
    CTX_SCOPE("ValueGetters");
    std::string text;
    // The second argument puts the type name and a space before the value; with false the value
    // stands alone.
    parsed("06 03 55 1D 0F").getValueText(text, true);
    EXPECT_EQ(text, "OBJECT_IDENTIFIER 2 5 29 15");
    parsed("17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A").getValueText(text, false);
    EXPECT_EQ(text, "19991231235959Z");

    int value = 0;
    // 01 2C is 1*256 + 44 = 300. Unlike the decoding of a whole node, getInt also accepts the
    // context-specific 82.
    EXPECT_TRUE(parsed("02 02 01 2C").getInt(ctx, value));
    EXPECT_EQ(value, 300);
    EXPECT_TRUE(parsed("82 01 07").getInt(ctx, value));
    EXPECT_EQ(value, 7);

    // The values of wide string kinds come back as readable text in the value lists.
    std::vector<std::string> values;
    // The empty T61String still gets an entry, so the list has as many items as the tree has
    // primitive values.
    parsed("30 0C 1E 04 00 41 00 42 0C 02 43 44 14 00").listPrimitivValues(values);
    EXPECT_EQ(values, (std::vector<std::string>{"AB", "CD", ""}));
    // The comparison works on the readable texts: a UTF8String AB equals a BMPString ab, since
    // neither the string kind nor the letter case counts.
    EXPECT_TRUE(parsed("30 04 0C 02 41 42").comparePrimitivValues(parsed("30 06 1E 04 00 61 00 62")));
}

TEST(Dumps, ShortLinesShowValuesAndOidNames)
{
    // The dump keeps using this map after setDumpOidNames returns, so the map must stay alive
    // until the setting is reset below.
    static const std::map<std::string, std::wstring> names{{"2 5 29 15", L"Key Usage"}};
    setDumpOidNames(&names);
    std::ostringstream dump;
    parsed("30 1C 06 03 55 1D 0F 02 01 05 17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A 06 03 2A 03 04")
        .traverseShort(dump, {});
    // The last identifier, 2A 03 04, is 1 2 3 4 and not in the map, so it has no name in
    // parentheses. The SEQUENCE shows 0 as its own content size although its length octet 1C says
    // 28: those octets belong to the children.
    EXPECT_EQ(dump.str(),
              "  (4)SEQUENCE_OF[16,30 :0,1C ]\r\n"
              "-0  (0)OBJECT_IDENTIFIER[6,06 :3,03 ]2 5 29 15 (Key Usage)\r\n"
              "-1  (0)INTEGER[2,02 :1,01 ]5\r\n"
              "-2  (0)UTCTIME_SHORT[23,17 :13,0D ]19991231235959Z\r\n"
              "-3  (0)OBJECT_IDENTIFIER[6,06 :3,03 ]1 2 3 4\r\n");
    // The names hold beyond this test's calls, so without the reset later dumps would still use
    // them.
    setDumpOidNames(nullptr);

    // Values beyond 40 characters are cut; a GeneralizedTime shows as a calendar text.
    ByteBuffer twenty = fromHex("04 14");
    for (int i = 0; i < 20; ++i)
        twenty.append(static_cast<BYTE>(i));
    std::ostringstream cut;
    // Twenty octets make 60 characters of hex. The 40 that remain are 13 octets of three
    // characters and the first digit of the next. The path {2, 0} becomes the line's prefix
    // "-2-0".
    parsed(hexText(twenty)).traverseShort(cut, {2, 0});
    EXPECT_EQ(cut.str(),
              "-2-0  (0)OCTET_STRING[4,04 :20,14 ]00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0 ... \r\n");
    std::ostringstream generalized;
    parsed("18 11 32 30 30 39 31 32 33 31 31 32 30 30 30 30 2E 35 5A").traverseShort(generalized, {});
    EXPECT_EQ(generalized.str(), "  (0)UTCTIME[24,18 :17,11 ]2009-12-31, 12:00:00 GMT\r\n");
}

TEST(Dumps, FullDumpBlocks)
{
    // A UTCTime of 1999 reads as 1999; bits in groups of eight, five groups a line.
    std::ostringstream full;
    // The BIT STRING holds six octets, so the first five fill a line and the sixth goes to the
    // next, indented by the depth of 1 plus 2. The NULL has no value text and shows its name. The
    // SEQUENCE prints nothing of its own but the closing blank line.
    parsed("30 1A 17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A 05 00 03 07 00 FF 00 FF 00 FF 00")
        .traverseFull(full, {});
    EXPECT_EQ(full.str(),
              " 1999-12-31, 23:59:59 GMT\r\n"
              " NULL\r\n"
              " [ 11111111 00000000 11111111 00000000 11111111 \r\n"
              "   00000000 ]\r\n"
              "\r\n");
    std::ostringstream bits;
    // A root node has depth 0, so its bracket starts without the leading space that the children
    // above have.
    parsed("03 02 04 F0").traverseFull(bits, {});
    EXPECT_EQ(bits.str(), "[ 1111 ]\r\n");
    std::ostringstream bmp;
    parsed("1E 04 00 41 00 42").traverseFull(bmp, {});
    EXPECT_EQ(bmp.str(), "[ 00 41 00 42 ]\r\n");
}

} // namespace
