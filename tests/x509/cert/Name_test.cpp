// Distinguished names: value texts of the string types, parsing of names and attributes,
// lookups, short labels, display lines and diagnostic forms.
#include "x509/cert/Name.h"

#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "foundation/core/UniString.h"
#include "support/NameDer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using der::atv;
using der::BerLength;
using der::name;
using der::printable;
using der::rdn;
using der::utf8;

// Dotted form, as the DER builders take it. Parsed attributes and the catalog use blanks between
// the arcs ("2 5 4 3"), so these constants do not fit comparisons with type.oid or calls of
// findType.
const char* const CN = "2.5.4.3";
const char* const O = "2.5.4.10";
const char* const C = "2.5.4.6";

class NameTest : public testing::Test {
protected:
    // Labels such as "Organisation" and the text for an empty name come from this catalog, so it
    // is loaded before the first test of the suite runs.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // An exception from parse leaves this helper without a Name. A test that looks at what a
    // failed parse kept has to call parse on an object of its own.
    static Name parsed(const ByteBuffer& encoding)
    {
        Name n;
        n.parse(der::parse(encoding));
        return n;
    }
};

// The display names and texts these tests rely on.
TEST_F(NameTest, CatalogNamesPinned)
{
    // Expected lines further down are built from these texts, so a changed catalog entry shows
    // here as the cause of failures there.
    EXPECT_EQ(getOidName("2 5 4 3"), L"Name");
    EXPECT_EQ(getOidName("2 5 4 6"), L"Land");
    EXPECT_EQ(getOidName("2 5 4 10"), L"Organisation");
    EXPECT_EQ(getCertMsg(CE_IFC_NOVALUES), L"keine Angaben");
}

// One attribute value followed through three stages: the stored text (type name, blank, value),
// the split into value and width, and the characters displayed.
struct ValueCase {
    const char* label;
    ByteBuffer value;
    const char* stored;  // null: not pinned
    // True if the stored value is a list of 16-bit units in hex, high octet first and each octet
    // followed by a blank, as in "00 4D " for M; false if it is the plain text.
    bool wide;
    std::wstring shown;
};

TEST_F(NameTest, ValueTextsOfTheStringTypes)
{
    // The UTF-8 octets C3 BC are U+00FC and are stored as 00 FC. U+1D400 does not fit one unit:
    // less 10000 it is D400 in hex, whose upper ten bits 35 give D835 and whose lower ten bits 0
    // give DC00.
    const ValueCase cases[] = {
        {"UTF8String", utf8("M\xC3\xBCller"), "UTF8STRING 00 4D 00 FC 00 6C 00 6C 00 65 00 72 ", true, L"M\u00fcller"},
        {"PrintableString", printable("DE"), "PRINTABLE_STRING DE", false, L"DE"},
        {"IA5String", der::ia5("a@example.org"), "IA5STRING a@example.org", false, L"a@example.org"},
        {"BMPString", der::tlv(0x1E, bytes({0x00, 0x4D, 0x00, 0xFC, 0x00, 0x6C, 0x00, 0x6C, 0x00, 0x65, 0x00, 0x72})),
         "UNICODE_STRING 00 4D 00 FC 00 6C 00 6C 00 65 00 72 ", true, L"M\u00fcller"},
        // No type name of their own: the units of their characters.
        {"VisibleString", der::tlv(0x1A, fromText("abc")), "UNICODE_STRING 00 61 00 62 00 63 ", true, L"abc"},
        {"NumericString", der::tlv(0x12, fromText("1234")), "UNICODE_STRING 00 31 00 32 00 33 00 34 ", true, L"1234"},
        {"UniversalString", der::tlv(0x1C, bytes({0, 0, 0, 'a', 0, 0, 0, '@', 0, 0, 0, 'b'})),
         "UNICODE_STRING 00 61 00 40 00 62 ", true, L"a@b"},
        // Beyond the BMP: a surrogate pair, shown, not dropped.
        {"UTF8String beyond the BMP", utf8("Evil\xF0\x9D\x90\x80"), "UTF8STRING 00 45 00 76 00 69 00 6C D8 35 DC 00 ",
         true, std::wstring{L'E', L'v', L'i', L'l', 0xD835, 0xDC00}},
        {"UTF8String of CJK extension B and an emoji", utf8("\xF0\xA0\x80\x8B\xF0\x9F\x98\x80"), nullptr, true,
         std::wstring{0xD840, 0xDC0B, 0xD83D, 0xDE00}},
    };
    for (const ValueCase& c : cases) {
        AttributTypeAndValue attribute;
        attribute.parseInName(der::parse(atv(CN, c.value)), true);
        ASSERT_EQ(attribute.values.size(), 1u) << c.label;
        if (c.stored) {
            EXPECT_EQ(attribute.values[0], c.stored) << c.label;
        }
        // Starts as the opposite of the expected width, so the check below passes only if
        // splitStringData really sets it.
        bool wide = !c.wide;
        std::string value;
        splitStringData(attribute.values[0], wide, value);
        EXPECT_EQ(wide, c.wide) << c.label;
        // The way back from storage: hex units or plain text become the same wide characters,
        // whichever form the type was stored in.
        EXPECT_EQ(hexOrAnsi2wstring(value, wide), c.shown) << c.label;

        std::vector<std::wstring> lines;
        attribute.getDisplayLine(lines, 0, false);
        // The blank after the value belongs to the line format; comparisons of whole lines have to
        // include it.
        EXPECT_EQ(lines, std::vector<std::wstring>{L"Name: " + c.shown + L" "}) << c.label;
    }
}

TEST_F(NameTest, SplitWithoutBlankTakesTheWholeText)
{
    bool wide = true;
    std::string value;
    // With no blank there is no type name to cut off, so the value is the entire input and not an
    // empty text.
    splitStringData("UTF8STRING", wide, value);
    EXPECT_TRUE(wide);
    EXPECT_EQ(value, "UTF8STRING");
    // Only the first blank separates type and value; later ones belong to the value, so "a b"
    // stays whole. The width follows from the type name.
    splitStringData("PRINTABLE_STRING a b", wide, value);
    EXPECT_FALSE(wide);
    EXPECT_EQ(value, "a b");
}

TEST_F(NameTest, MultiValuedRdnGivesRecordsInEncodingOrder)
{
    Name n;
    const ASN1Object node = der::parse(name({rdn({atv(CN, utf8("Anna")), atv(O, printable("Firma"))}),
                                             rdn({atv(C, printable("DE"))})}));
    // The return value counts RDNs, not attributes: two SETs here, the first with two attributes,
    // give 2 although three records are stored.
    EXPECT_EQ(n.parse(node), 2);
    ASSERT_EQ(n.attributes.size(), 3u);
    EXPECT_EQ(n.attributes[0].type.oid, "2 5 4 3");
    EXPECT_EQ(n.attributes[1].type.oid, "2 5 4 10");
    EXPECT_EQ(n.attributes[1].values, std::vector<std::string>{"PRINTABLE_STRING Firma"});
    EXPECT_EQ(n.attributes[2].type.oid, "2 5 4 6");
    EXPECT_TRUE(n.node.compareBytes(node));

    // Parsing again replaces the content.
    EXPECT_EQ(n.parse(der::parse(name({}))), 0);
    // The count 0 and the empty list belong to a name without RDNs, which is valid and does not
    // throw.
    EXPECT_TRUE(n.attributes.empty());
}

// What the viewer cannot read as one value of a string type it shows as "(nicht lesbar)",
// never as a reading of its octets; the constraint check reads the same (PreparedName).
TEST_F(NameTest, ValuesThatCannotBeReadAreShownSo)
{
    const std::wstring unreadable = L"(nicht lesbar)";
    // Appended to a text that was read, hence the leading blank; the unreadable mark above
    // replaces the text altogether.
    const std::wstring uncertain = L" (Lesart unsicher: T.61 oder Latin-1)";
    // Each row breaks one rule and would otherwise pass for a valid value. INTEGER 00 05 has a
    // zero that is allowed only before an octet with its top bit set, and FF 80 repeats the -128
    // that 80 alone encodes. BIT STRING 07 81 has seven unused bits, of which the lowest is set
    // though DER wants them zero; 08 exceeds the largest count, seven. Times need seconds and a
    // final Z, and a fraction may not end in zero.
    const struct {
        const char* what;
        ByteBuffer attribute;
        std::wstring shown;
    } cases[] = {
        // A value wrapped in a SEQUENCE or SET: a DirectoryString is a CHOICE of string types.
        {"a SEQUENCE holding a string", atv(O, der::seq({printable("Evil")})), unreadable},
        {"a SEQUENCE of two strings", atv(O, der::seq({utf8("Stra\xC3\x9F" "e 1"), printable("Berlin")})), unreadable},
        {"a SET holding a string", atv(O, der::set({printable("Evil")})), unreadable},
        // Octets outside the type's repertoire.
        {"PrintableString of UTF-8 octets", atv(O, der::tlv(0x13, fromText("\xC3\x84rzte"))), unreadable},
        {"PrintableString with '#'", atv(O, printable("Evil#Corp")), unreadable},
        {"IA5String of Latin-1 octets", atv(O, der::tlv(0x16, fromText("M\xFCller"))), unreadable},
        // A NUL: a display would end there while a comparison goes on.
        {"UTF8String with a NUL", atv(O, der::tlv(0x0C, fromText(std::string("Evil\0Corporation", 16)))), unreadable},
        {"IA5String with a NUL", atv(O, der::tlv(0x16, fromText(std::string("Evil\0Corporation", 16)))), unreadable},
        {"BMPString with a NUL", atv(O, der::tlv(0x1E, bytes({0, 'E', 0, 0, 0, 'C'}))), unreadable},
        // TeletexString: one reading where T.61 and Latin-1 agree, else T.61 with the mark.
        {"TeletexString of plain letters", atv(O, der::tlv(0x14, fromText("Aerzte"))), L"Aerzte"},
        {"TeletexString with a T.61 diaeresis", atv(O, der::tlv(0x14, fromText("\xC8" "Arzte"))), L"\u00C4rzte" + uncertain},
        {"TeletexString with the T.61 number sign", atv(O, der::tlv(0x14, fromText("Evil\xA6" "Corp"))), L"Evil#Corp" + uncertain},
        {"TeletexString written in Latin-1", atv(O, der::tlv(0x14, fromText("M\xFCller"))), L"M\u00FEller" + uncertain},
        // Another value type the viewer has no reading for.
        {"a context-specific value", atv(O, der::ctxPrim(0, fromText("Evil"))), unreadable},
        // Values of the other types not in DER: each has one encoding, the others are no reading
        // of it (OpenSSL masks a BIT STRING's unused bits, and its text then is that of 07 80).
        {"BOOLEAN 01", atv(O, der::tlv(0x01, bytes({0x01}))), unreadable},
        {"BOOLEAN of two octets", atv(O, der::tlv(0x01, bytes({0xFF, 0xFF}))), unreadable},
        {"INTEGER with a leading 00", atv(O, der::integer({0x00, 0x05})), unreadable},
        {"INTEGER with a leading FF", atv(O, der::integer({0xFF, 0x80})), unreadable},
        {"INTEGER of no octets", atv(O, der::tlv(0x02, ByteBuffer())), unreadable},
        {"ENUMERATED with a leading 00", atv(O, der::tlv(0x0A, bytes({0x00, 0x01}))), unreadable},
        {"BIT STRING with an unused bit set", atv(O, der::tlv(0x03, bytes({0x07, 0x81}))), unreadable},
        {"BIT STRING of eight unused bits", atv(O, der::tlv(0x03, bytes({0x08, 0x00}))), unreadable},
        {"BIT STRING of no bits but unused ones", atv(O, der::tlv(0x03, bytes({0x03}))), unreadable},
        {"BIT STRING of no octets", atv(O, der::tlv(0x03, ByteBuffer())), unreadable},
        {"NULL with content", atv(O, der::tlv(0x05, bytes({0x00}))), unreadable},
        {"UTCTime without seconds", atv(O, der::tlv(0x17, fromText("0801010000Z"))), unreadable},
        {"UTCTime with an offset", atv(O, der::tlv(0x17, fromText("080101000000+0100"))), unreadable},
        {"UTCTime on 30 February", atv(O, der::tlv(0x17, fromText("080230000000Z"))), unreadable},
        {"GeneralizedTime with a fraction of 0", atv(O, der::tlv(0x18, fromText("20080101000000.0Z"))), unreadable},
        {"GeneralizedTime with a bare point", atv(O, der::tlv(0x18, fromText("20080101000000.Z"))), unreadable},
        {"GeneralizedTime without zone", atv(O, der::tlv(0x18, fromText("20080101000000"))), unreadable},
        {"GeneralizedTime without minutes", atv(O, der::tlv(0x18, fromText("2008010100Z"))), unreadable},
        {"OBJECT IDENTIFIER padded", atv(O, fromHex("06 04 55 04 80 0A")), unreadable},
        // The record as a whole: a second value, no value.
        {"two values", der::seq({der::oid(O), printable("Good"), printable("Evil")}), unreadable},
        {"no value", der::seq({der::oid(O)}), unreadable},
        // Lengths DER does not allow, of the value or of its record: read as if they were DER,
        // they would stand for the value DER writes otherwise.
        {"a PrintableString's length in the long form", atv(O, der::withBerLength(printable("Evil"), BerLength::LongForm)),
         unreadable},
        {"a UTF8String's length with a leading zero octet", atv(O, der::withBerLength(utf8("Hello"), BerLength::LeadingZero)),
         unreadable},
        {"an INTEGER's length in the long form", atv(O, fromHex("02 81 01 05")), unreadable},
        {"the record's length in the long form", der::withBerLength(atv(O, printable("Evil")), BerLength::LongForm), unreadable},
        {"the record in the indefinite form", der::withBerLength(atv(O, printable("Evil")), BerLength::Indefinite), unreadable},
    };
    for (const auto& c : cases) {
        const Name n = parsed(name({rdn({c.attribute})}));
        ASSERT_EQ(n.attributes.size(), 1u) << c.what;
        // A record with two values or with none still gives exactly one stored text, the
        // unreadable mark, so code that takes values[0] after parsing a Name finds an entry.
        ASSERT_EQ(n.attributes[0].values.size(), 1u) << c.what;
        EXPECT_EQ(valueDisplayText(n.attributes[0].values[0]), c.shown) << c.what;
        const std::string& text = n.attributes[0].values[0];
        // "Aerzte" is the one row read with certainty; the others are either unreadable or
        // uncertain. A further row with a plain reading would have to be excluded here as well.
        EXPECT_EQ(isUnreadableValueText(text) || isUncertainValueText(text), c.shown != L"Aerzte") << c.what;
        std::vector<std::wstring> lines;
        n.getDisplayLines(lines, false);
        // The type is readable in these rows, so its label stays and only the value is replaced by
        // the mark.
        EXPECT_EQ(lines, std::vector<std::wstring>{L"Organisation: " + c.shown + L" "}) << c.what;
    }
    // An RDN whose SET has a length DER does not allow: none of its records reads.
    for (const BerLength form : {BerLength::LongForm, BerLength::LeadingZero, BerLength::Indefinite}) {
        // The attributes inside are valid DER on their own; only the length of the SET around them
        // is not, and that alone makes both values unreadable.
        const Name n = parsed(name({der::withBerLength(rdn({atv(O, printable("Evil")), atv(CN, printable("Anna"))}), form)}));
        std::vector<std::wstring> lines;
        n.getDisplayLines(lines, false);
        // Both records are kept, in encoding order and with their type labels, so a bad RDN is
        // visible in the display and does not vanish from it.
        EXPECT_EQ(lines, (std::vector<std::wstring>{L"Organisation: " + unreadable + L" ", L"Name: " + unreadable + L" "}))
            << static_cast<int>(form);
    }
}

// A value of the other types in DER: its one text, shown as read; an INTEGER signed.
TEST_F(NameTest, ValuesOfTheOtherTypesInDerShowTheirText)
{
    // INTEGER content is two's complement of any length: FF 7F is 65407 - 65536 = -129, and 80
    // with eight zero octets is -2^71, beyond a 64-bit type. BIT STRING 07 80 has seven unused
    // bits and so the single bit 1. A UTCTime is stored with its century added, 08 becoming 2008,
    // and under another type name than a GeneralizedTime.
    const struct {
        const char* what;
        ByteBuffer value;
        // Null means here that the value must be unreadable, unlike in ValueCase, where it only
        // leaves the stored text unchecked.
        const char* stored;
    } cases[] = {
        {"BOOLEAN TRUE", der::tlv(0x01, bytes({0xFF})), "BOOLEAN TRUE"},
        {"BOOLEAN FALSE", der::tlv(0x01, bytes({0x00})), "BOOLEAN FALSE"},
        {"INTEGER -1", der::integer({0xFF}), "INTEGER -1"},
        {"INTEGER -128", der::integer({0x80}), "INTEGER -128"},
        {"INTEGER -129", der::integer({0xFF, 0x7F}), "INTEGER -129"},
        {"INTEGER 255", der::integer({0x00, 0xFF}), "INTEGER 255"},
        {"INTEGER 0", der::integer({0x00}), "INTEGER 0"},
        {"INTEGER -2^71", der::integer({0x80, 0, 0, 0, 0, 0, 0, 0, 0}), "INTEGER -2361183241434822606848"},
        {"ENUMERATED -2", der::tlv(0x0A, bytes({0xFE})), "ENUMERATED -2"},
        {"BIT STRING of one bit", der::tlv(0x03, bytes({0x07, 0x80})), "BIT_STRING 1"},
        {"BIT STRING of no bits", der::tlv(0x03, bytes({0x00})), "BIT_STRING "},
        {"OCTET STRING", der::tlv(0x04, bytes({0xAB, 0x01})), "OCTET_STRING AB 01 "},
        {"NULL", der::null(), "NULL "},
        {"OBJECT IDENTIFIER", der::oid("1.2.840.113549.1.9.1"), "OBJECT_IDENTIFIER 1 2 840 113549 1 9 1"},
        {"UTCTime", der::tlv(0x17, fromText("080101000000Z")), "UTCTIME_SHORT 20080101000000Z"},
        {"UTCTime of 1970", der::tlv(0x17, fromText("700229235959Z")), nullptr},
        {"UTCTime of 29 February 2008", der::tlv(0x17, fromText("080229235959Z")), "UTCTIME_SHORT 20080229235959Z"},
        {"GeneralizedTime", der::tlv(0x18, fromText("20080101000000Z")), "UTCTIME 20080101000000Z"},
        {"GeneralizedTime with a fraction", der::tlv(0x18, fromText("20080101000000.25Z")), "UTCTIME 20080101000000.25Z"},
    };
    for (const auto& c : cases) {
        const Name n = parsed(name({rdn({atv(O, c.value)})}));
        ASSERT_EQ(n.attributes.size(), 1u) << c.what;
        const std::string& text = n.attributes[0].values.at(0);
        if (c.stored == nullptr) {
            // 1970 is no leap year: its 29 February is no day.
            EXPECT_TRUE(isUnreadableValueText(text)) << c.what;
            continue;
        }
        EXPECT_EQ(text, c.stored) << c.what;
        // The type names contain no blank, so the value starts after the first one. For "NULL "
        // and "BIT_STRING " that leaves an empty text, which is a valid reading and not the
        // unreadable mark.
        const std::string value = std::string(c.stored).substr(std::string(c.stored).find(' ') + 1);
        EXPECT_EQ(valueDisplayText(text), string2wstring(value)) << c.what;
        std::u32string characters;
        // The same value read directly from its node, without the stored text. Encoding tells
        // these types from the string types, which give Characters, and the text must agree with
        // the one displayed.
        EXPECT_EQ(readAttributeValue(der::parse(c.value), characters), ValueForm::Encoding) << c.what;
        // Narrowing each character to a char loses nothing, as these texts are pure ASCII.
        EXPECT_EQ(std::string(characters.begin(), characters.end()), value) << c.what;
    }
}

// A value longer than the viewer shows ends in the mark of a cut value; the reading holds all of
// it, and a surrogate pair is not parted.
TEST_F(NameTest, AValueBeyondWhatTheViewerShowsIsMarkedCut)
{
    const std::wstring cut = L"\u2026 (gek\u00FCrzt)";
    const std::string pair = "\xF0\x9D\x90\x80";  // U+1D400, two units
    // The limit is 9,999 UTF-16 units. With 9,998 letters before it, a pair fills units 9,999 and
    // 10,000; cutting at the limit would leave D835 alone, so the whole pair goes and 9,998 units
    // remain. With 9,997 letters the pair ends exactly at the limit and nothing is cut. In the
    // Teletex row C8 and A form one character, so 10,001 octets are 10,000 characters; the cut
    // mark comes before the mark of the uncertain reading.
    const struct {
        const char* what;
        ByteBuffer value;
        std::wstring shown;
    } cases[] = {
        {"9,999 characters", utf8(std::string(9999, 'a')), std::wstring(9999, L'a')},
        {"10,000 characters", utf8(std::string(10000, 'a')), std::wstring(9999, L'a') + cut},
        {"10,000 PrintableString characters", printable(std::string(10000, 'b')), std::wstring(9999, L'b') + cut},
        {"a pair at units 9,999 and 10,000", utf8(std::string(9998, 'a') + pair), std::wstring(9998, L'a') + cut},
        {"a pair at units 9,998 and 9,999", utf8(std::string(9997, 'a') + pair),
         std::wstring(9997, L'a') + std::wstring{0xD835, 0xDC00}},
        {"10,000 Teletex characters read uncertain", der::tlv(0x14, fromText(std::string(9999, 'a') + "\xC8" "A")),
         std::wstring(9999, L'a') + cut + L" (Lesart unsicher: T.61 oder Latin-1)"},
    };
    for (const auto& c : cases) {
        const Name n = parsed(name({rdn({atv(O, c.value)})}));
        ASSERT_EQ(n.attributes.size(), 1u) << c.what;
        EXPECT_EQ(valueDisplayText(n.attributes[0].values.at(0)), c.shown) << c.what;
    }
    std::u32string characters;
    // Cutting happens only on the way to the display: a comparison built on this reading sees the
    // characters past the limit.
    EXPECT_EQ(readAttributeValue(der::parse(utf8(std::string(10000, 'a'))), characters), ValueForm::Characters);
    EXPECT_EQ(characters.size(), 10000u);
}

// The issuer match by values reads both names by the one reading: no two values it cannot read
// are alike, RDN boundaries count, and a NUL does not end a value.
TEST_F(NameTest, NamesMatchByValuesOnlyWhereTheOneReadingReadsThemAlike)
{
    // Country DE followed by an organisation with the given value, so two such names can differ in
    // that value alone.
    const auto named = [](const ByteBuffer& value) { return name({rdn({atv(C, printable("DE"))}), rdn({atv(O, value)})}); };
    // String types match by their characters without regard to case: EVIL as PrintableString
    // equals evil as BMPString. Other types must agree in the type too, since INTEGER 5 and
    // ENUMERATED 5 have the same text. Identical octets are not enough: a name with an unreadable
    // or uncertain value does not even match itself, so a shortcut that compares the encodings
    // first would change the result.
    const struct {
        const char* what;
        ByteBuffer name;
        ByteBuffer other;
        bool same;
    } cases[] = {
        {"the same octets", named(printable("Evil")), named(printable("Evil")), true},
        {"PrintableString and UTF8String", named(printable("Evil")), named(utf8("Evil")), true},
        {"letter case", named(printable("EVIL")), named(der::tlv(0x1E, bytes({0, 'e', 0, 'v', 0, 'i', 0, 'l'}))), true},
        {"a NUL and what follows", named(der::tlv(0x0C, fromText(std::string("Evil\0A", 6)))),
         named(der::tlv(0x0C, fromText(std::string("Evil\0B", 6)))), false},
        {"a NUL, the same octets", named(der::tlv(0x0C, fromText(std::string("Evil\0A", 6)))),
         named(der::tlv(0x0C, fromText(std::string("Evil\0A", 6)))), false},
        {"bad UTF-8 and an empty value", named(der::tlv(0x0C, bytes({0xC3}))), named(utf8("")), false},
        {"a T.61 diaeresis, the same octets", named(der::tlv(0x14, fromText("\xC8" "Arzte"))),
         named(der::tlv(0x14, fromText("\xC8" "Arzte"))), false},
        {"a BIT STRING and its non-DER twin", named(der::tlv(0x03, bytes({0x07, 0x80}))),
         named(der::tlv(0x03, bytes({0x07, 0x81}))), false},
        {"an INTEGER and an ENUMERATED of one text", named(der::integer({0x05})), named(der::tlv(0x0A, bytes({0x05}))), false},
        {"two RDNs and one of two attributes", name({rdn({atv(CN, printable("a"))}), rdn({atv(O, printable("b"))})}),
         name({rdn({atv(CN, printable("a")), atv(O, printable("b"))})}), false},
        {"another type", named(printable("Evil")), name({rdn({atv(C, printable("DE"))}), rdn({atv(CN, printable("Evil"))})}),
         false},
        {"a type not in DER", name({rdn({der::seq({fromHex("06 04 55 04 80 0A"), printable("Evil")})})}),
         name({rdn({der::seq({fromHex("06 04 55 04 80 0A"), printable("Evil")})})}), false},
        {"one RDN more", named(printable("Evil")), name({rdn({atv(C, printable("DE"))})}), false},
        {"a length in the long form, the same octets", named(der::withBerLength(printable("Evil"), BerLength::LongForm)),
         named(der::withBerLength(printable("Evil"), BerLength::LongForm)), false},
        {"a length in the long form and in DER", named(der::withBerLength(printable("Evil"), BerLength::LongForm)),
         named(printable("Evil")), false},
        {"an RDN in the indefinite form and in DER",
         name({rdn({atv(C, printable("DE"))}), der::withBerLength(rdn({atv(O, printable("Evil"))}), BerLength::Indefinite)}),
         named(printable("Evil")), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameNameValues(der::parse(c.name), der::parse(c.other)), c.same) << c.what;
        // The match must not depend on which name comes first; for the row with one RDN more, this
        // puts the shorter name in front.
        EXPECT_EQ(sameNameValues(der::parse(c.other), der::parse(c.name)), c.same) << c.what;
    }
}

// An attribute type not in DER is no identifier at all: not the one its octets come near.
TEST_F(NameTest, ATypeNotInDerIsShownAsNotReadable)
{
    // Takes the type as raw hex with its tag and length, so that an encoding which is not valid
    // DER can be put in place of the type.
    const auto withType = [](const char* typeHex) {
        return name({rdn({der::seq({fromHex(typeHex), printable("Evil")})})});
    };
    for (const char* type : {"06 04 55 04 80 0A", "06 04 55 04 0A 80", "06 00", "06 03 55 04 8A", "06 81 03 55 04 0A"}) {
        const Name n = parsed(withType(type));
        ASSERT_EQ(n.attributes.size(), 1u) << type;
        EXPECT_EQ(n.attributes[0].type.oid, "") << type;
        std::vector<std::wstring> lines;
        n.getDisplayLines(lines, false);
        // The value is a valid PrintableString, yet it is marked as well: without a type that can
        // be read, the record as a whole does not count as read.
        EXPECT_EQ(lines, std::vector<std::wstring>{L"(nicht lesbar): (nicht lesbar) "}) << type;
        // An empty value would accept any attribute of the type, so -1 shows that the type itself
        // is not taken for the organisation.
        EXPECT_EQ(n.findType("2 5 4 10", ""), -1) << type;
    }
    // The counterpart in valid DER: the same builder and value give an ordinary line, so the marks
    // above come from the type octets alone.
    const Name good = parsed(withType("06 03 55 04 0A"));
    std::vector<std::wstring> lines;
    good.getDisplayLines(lines, false);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"Organisation: Evil "});
}

TEST_F(NameTest, DisplayLines)
{
    // Lines are appended to what the vector holds, so a caller can collect several parts in one
    // list and has to clear it to start anew.
    std::vector<std::wstring> lines{L"before"};
    parsed(name({})).getDisplayLines(lines, true);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"before", L"keine Angaben"}));

    const Name sample = parsed(der::sampleName());
    // The longest label of this name sets the column for its aligned lines.
    EXPECT_EQ(maxOidNameLength(sample), 12);  // "Organisation"
    lines.clear();
    sample.getDisplayLines(lines, true);
    // Aligned labels are filled to the longest one plus a blank, here 12 + 1 = 13: "Land" has 4
    // characters and gets 9 blanks, "Organisation" gets 1.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Land" + std::wstring(9, L' ') + L": DE ",
                                                 L"Organisation : Beispiel GmbH ",
                                                 L"Name" + std::wstring(9, L' ') + L": Anna Muster "}));
    lines.clear();
    sample.getDisplayLines(lines, false);
    // Without alignment the colon follows the label directly.
    EXPECT_EQ(lines.back(), L"Name: Anna Muster ");

    // A type the catalog does not name is labelled with its OID text.
    lines.clear();
    parsed(name({rdn({atv("1.3.6.1.4.1.99999.3", printable("x"))})})).getDisplayLines(lines, true);
    // The OID text is itself the longest label here, so it gets the single separating blank and
    // the column grows with it.
    EXPECT_EQ(lines, std::vector<std::wstring>{L"1 3 6 1 4 1 99999 3 : x "});
}

TEST_F(NameTest, FindTypeComparesTheStoredValue)
{
    const Name both = parsed(name({rdn({atv(C, utf8("DE"))}), rdn({atv(C, printable("DE"))})}));
    // The result is an index into attributes. The UTF8String at 0 also says DE but is stored as
    // hex units, so the plain text first matches the PrintableString at 1.
    EXPECT_EQ(both.findType("2 5 4 6", "DE"), 1);
    EXPECT_EQ(both.findType("2 5 4 6", "00 44 00 45 "), 0);  // wide values compare in hex form
    // Letter case counts here, unlike in sameNameValues, because the stored texts are compared as
    // they are.
    EXPECT_EQ(both.findType("2 5 4 6", "de"), -1);
    EXPECT_EQ(both.findType("2 5 4 3", "DE"), -1);

    const Name utf8Only = parsed(name({rdn({atv(C, utf8("DE"))})}));
    // A caller that searches with plain text alone misses a country written as UTF8String; it has
    // to search for the hex form too.
    EXPECT_EQ(utf8Only.findType("2 5 4 6", "DE"), -1);

    // An empty value finds the first attribute of the type, even one whose value cannot be read.
    const Name typeAlone = parsed(name({rdn({atv(O, printable("x"))}), rdn({der::seq({der::oid(C)})}),
                                        rdn({atv(C, printable("DE"))})}));
    ASSERT_EQ(typeAlone.attributes[1].values.size(), 1u);
    EXPECT_TRUE(isUnreadableValueText(typeAlone.attributes[1].values[0]));
    // The record without a value at index 1 wins over the readable one at 2, so a hit for the type
    // alone does not promise a usable value.
    EXPECT_EQ(typeAlone.findType("2 5 4 6", ""), 1);
}

TEST_F(NameTest, ShortLabelTakesCommonNameThenOrganisation)
{
    struct Case {
        const char* label;
        ByteBuffer encoding;
        std::string value;
        bool wide;
    };
    // The choice goes by type and not by readability: a commonName without a value gives the
    // unreadable mark and does not fall back to the organisation. Ordinary values come out in
    // their stored form, hex units for a UTF8String. Texts that carry a mark come out as UTF-8 and
    // not wide, C3 84 being the first letter of the T.61 row.
    const Case cases[] = {
        {"commonName first", der::sampleName(), "00 41 00 6E 00 6E 00 61 00 20 00 4D 00 75 00 73 00 74 00 65 00 72 ", true},
        {"organisation without commonName", name({rdn({atv(C, printable("DE"))}), rdn({atv(O, printable("Firma"))})}),
         "Firma", false},
        {"commonName without value", name({rdn({der::seq({der::oid(CN)})}), rdn({atv(O, printable("Firma"))})}),
         "(nicht lesbar)", false},
        {"neither", name({rdn({atv(C, utf8("DE"))})}), "unchanged", false},
        // A value the viewer shows with a mark gives the label its display text, mark and all.
        {"organisation read uncertain", name({rdn({atv(O, der::tlv(0x14, fromText("\xC8" "Arzte")))})}),
         "\xC3\x84rzte (Lesart unsicher: T.61 oder Latin-1)", false},
        {"commonName cut", name({rdn({atv(CN, utf8(std::string(10000, 'a')))})}),
         std::string(9999, 'a') + "\xE2\x80\xA6 (gek\xC3\xBCrzt)", false},
    };
    for (const Case& c : cases) {
        // With neither attribute present, value keeps what the caller passed in while wide is
        // still set to false. Presetting both to something else makes each of these effects
        // visible.
        std::string value = "unchanged";
        bool wide = true;
        parsed(c.encoding).getShortLabel(value, wide);
        EXPECT_EQ(value, c.value) << c.label;
        EXPECT_EQ(wide, c.wide) << c.label;
    }
}

TEST_F(NameTest, AttributeParseRefusesWhatIsNoAttribute)
{
    // A primitive value and a SEQUENCE without elements lack the shape of an attribute, and that
    // is an exception, not a mark.
    for (const ByteBuffer& bad : {printable("x"), der::seq({})}) {
        AttributTypeAndValue attribute;
        try {
            attribute.parseInName(der::parse(bad), true);
            ADD_FAILURE() << "no exception";
        } catch (const BaseException& e) {
            EXPECT_STREQ(e.what(), "AttributTypeAndValue::parse");
        }
    }

    // In a Name the record cannot be read: neither its type nor its value.
    const Name inName = parsed(name({rdn({der::seq({der::integer({1}), printable("x")})})}));
    // The record is a SEQUENCE of two elements, so its shape passes; only the INTEGER in place of
    // the type is wrong. Such a record is kept and marked.
    ASSERT_EQ(inName.attributes.size(), 1u);
    EXPECT_EQ(inName.attributes[0].type.name, L"(nicht lesbar)");
    // The unreadable text carries the encoding of the value in hex: tag 13, length 01 and 78 for
    // x. The octets are not lost, although the display shows only the mark.
    EXPECT_EQ(inName.attributes[0].values, std::vector<std::string>{"UNREADABLE 13 01 78 "});
}

TEST_F(NameTest, NameParseKeepsTheRecordsBeforeAFailure)
{
    Name n;
    // The second RDN holds a string where an attribute belongs, which throws even inside a Name.
    EXPECT_THROW(n.parse(der::parse(name({rdn({atv(CN, printable("a"))}), rdn({printable("bad")})}))), BaseException);
    // Records are added while reading and not rolled back, so a caller that catches the exception
    // holds a partial name and must not take it for the complete one.
    ASSERT_EQ(n.attributes.size(), 1u);
    EXPECT_EQ(n.attributes[0].values, std::vector<std::string>{"PRINTABLE_STRING a"});

    // RDNs are not type-checked: an empty SET or a primitive in their place adds nothing.
    EXPECT_EQ(n.parse(der::parse(name({rdn({}), printable("x")}))), 2);
    EXPECT_TRUE(n.attributes.empty());
}

TEST_F(NameTest, PrintersAndSmallHelpers)
{
    // Filled by hand, since parsing reduces a record with two values to a single mark; this is how
    // the printer gets more than one.
    AttributTypeAndValue two;
    two.type.set("2 5 4 10", L"Organisation");
    two.values = {"UTF8STRING 00 61 ", "PRINTABLE_STRING b"};
    std::ostringstream one;
    two.print(one);
    // Each value ends its own line and those after the first begin with a comma. The first is
    // stored as hex units and is printed as its character.
    EXPECT_EQ(one.str(), "\r\nOrganisation: a\r\n, b \r\n");

    std::ostringstream whole;
    parsed(name({rdn({atv(C, printable("DE"))})})).print(whole);
    // The name adds one more line break after its last attribute.
    EXPECT_EQ(whole.str(), "\r\nLand: DE \r\n\r\n");

    EXPECT_EQ(indentText(3), "   ");
    EXPECT_EQ(indentText(0), "");
    // A negative depth counts as none, so callers can subtract without checking first.
    EXPECT_EQ(indentText(-2), "");
    std::string type;
    typeNameOf(der::parse(der::ctxPrim(3, bytes({0}))), type);
    // The name follows the tag number and ignores the class: context tag 3 is named like the
    // universal type 3. The result alone therefore does not prove that a node is a BIT STRING.
    EXPECT_EQ(type, "BIT_STRING");
}

} // namespace
