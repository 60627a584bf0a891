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
using der::name;
using der::printable;
using der::rdn;
using der::utf8;

const char* const CN = "2.5.4.3";
const char* const O = "2.5.4.10";
const char* const C = "2.5.4.6";

class NameTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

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
    EXPECT_EQ(getOidName("2 5 4 3"), L"Name");
    EXPECT_EQ(getOidName("2 5 4 6"), L"Land");
    EXPECT_EQ(getOidName("2 5 4 10"), L"Organisation");
    EXPECT_EQ(getCertMsg(CE_IFC_NOVALUES), L"keine Angaben");
}

struct ValueCase {
    const char* label;
    ByteBuffer value;
    const char* stored;  // null: not pinned
    bool wide;
    std::wstring shown;
};

TEST_F(NameTest, ValueTextsOfTheStringTypes)
{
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
        attribute.parse(der::parse(atv(CN, c.value)));
        ASSERT_EQ(attribute.values.size(), 1u) << c.label;
        if (c.stored) {
            EXPECT_EQ(attribute.values[0], c.stored) << c.label;
        }
        bool wide = !c.wide;
        std::string value;
        splitStringData(attribute.values[0], wide, value);
        EXPECT_EQ(wide, c.wide) << c.label;
        EXPECT_EQ(hexOrAnsi2wstring(value, wide), c.shown) << c.label;

        std::vector<std::wstring> lines;
        attribute.getDisplayLine(lines, 0, false);
        EXPECT_EQ(lines, std::vector<std::wstring>{L"Name: " + c.shown + L" "}) << c.label;
    }
}

TEST_F(NameTest, SplitWithoutBlankTakesTheWholeText)
{
    bool wide = true;
    std::string value;
    splitStringData("UTF8STRING", wide, value);
    EXPECT_TRUE(wide);
    EXPECT_EQ(value, "UTF8STRING");
    splitStringData("PRINTABLE_STRING a b", wide, value);
    EXPECT_FALSE(wide);
    EXPECT_EQ(value, "a b");
}

TEST_F(NameTest, MultiValuedRdnGivesRecordsInEncodingOrder)
{
    Name n;
    const ASN1Object node = der::parse(name({rdn({atv(CN, utf8("Anna")), atv(O, printable("Firma"))}),
                                             rdn({atv(C, printable("DE"))})}));
    EXPECT_EQ(n.parse(node), 2);
    ASSERT_EQ(n.attributes.size(), 3u);
    EXPECT_EQ(n.attributes[0].type.oid, "2 5 4 3");
    EXPECT_EQ(n.attributes[1].type.oid, "2 5 4 10");
    EXPECT_EQ(n.attributes[1].values, std::vector<std::string>{"PRINTABLE_STRING Firma"});
    EXPECT_EQ(n.attributes[2].type.oid, "2 5 4 6");
    EXPECT_TRUE(n.node.compareBytes(node));

    // Parsing again replaces the content.
    EXPECT_EQ(n.parse(der::parse(name({}))), 0);
    EXPECT_TRUE(n.attributes.empty());
}

// What the viewer cannot read as one value of a string type it shows as "(nicht lesbar)",
// never as a reading of its octets; the constraint check reads the same (PreparedName).
TEST_F(NameTest, ValuesThatCannotBeReadAreShownSo)
{
    const std::wstring unreadable = L"(nicht lesbar)";
    const std::wstring uncertain = L" (Lesart unsicher: T.61 oder Latin-1)";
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
        // The record as a whole: a second value, no value.
        {"two values", der::seq({der::oid(O), printable("Good"), printable("Evil")}), unreadable},
        {"no value", der::seq({der::oid(O)}), unreadable},
    };
    for (const auto& c : cases) {
        const Name n = parsed(name({rdn({c.attribute})}));
        ASSERT_EQ(n.attributes.size(), 1u) << c.what;
        ASSERT_EQ(n.attributes[0].values.size(), 1u) << c.what;
        EXPECT_EQ(valueDisplayText(n.attributes[0].values[0]), c.shown) << c.what;
        const std::string& text = n.attributes[0].values[0];
        EXPECT_EQ(isUnreadableValueText(text) || isUncertainValueText(text), c.shown != L"Aerzte") << c.what;
        std::vector<std::wstring> lines;
        n.getDisplayLines(lines, false);
        EXPECT_EQ(lines, std::vector<std::wstring>{L"Organisation: " + c.shown + L" "}) << c.what;
    }
}

// An attribute type not in DER is no identifier at all: not the one its octets come near.
TEST_F(NameTest, ATypeNotInDerIsShownAsNotReadable)
{
    const auto withType = [](const char* typeHex) {
        return name({rdn({der::seq({fromHex(typeHex), printable("Evil")})})});
    };
    for (const char* type : {"06 04 55 04 80 0A", "06 04 55 04 0A 80", "06 00", "06 03 55 04 8A"}) {
        const Name n = parsed(withType(type));
        ASSERT_EQ(n.attributes.size(), 1u) << type;
        EXPECT_EQ(n.attributes[0].type.oid, "") << type;
        std::vector<std::wstring> lines;
        n.getDisplayLines(lines, false);
        EXPECT_EQ(lines, std::vector<std::wstring>{L"(nicht lesbar): (nicht lesbar) "}) << type;
        EXPECT_EQ(n.findType("2 5 4 10", ""), -1) << type;
    }
    const Name good = parsed(withType("06 03 55 04 0A"));
    std::vector<std::wstring> lines;
    good.getDisplayLines(lines, false);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"Organisation: Evil "});
}

TEST_F(NameTest, DisplayLines)
{
    std::vector<std::wstring> lines{L"before"};
    parsed(name({})).getDisplayLines(lines, true);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"before", L"keine Angaben"}));

    const Name sample = parsed(der::sampleName());
    EXPECT_EQ(maxOidNameLength(sample), 12);  // "Organisation"
    lines.clear();
    sample.getDisplayLines(lines, true);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Land" + std::wstring(9, L' ') + L": DE ",
                                                 L"Organisation : Beispiel GmbH ",
                                                 L"Name" + std::wstring(9, L' ') + L": Anna Muster "}));
    lines.clear();
    sample.getDisplayLines(lines, false);
    EXPECT_EQ(lines.back(), L"Name: Anna Muster ");

    // A type the catalog does not name is labelled with its OID text.
    lines.clear();
    parsed(name({rdn({atv("1.3.6.1.4.1.99999.3", printable("x"))})})).getDisplayLines(lines, true);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"1 3 6 1 4 1 99999 3 : x "});
}

TEST_F(NameTest, FindTypeComparesTheStoredValue)
{
    const Name both = parsed(name({rdn({atv(C, utf8("DE"))}), rdn({atv(C, printable("DE"))})}));
    EXPECT_EQ(both.findType("2 5 4 6", "DE"), 1);
    EXPECT_EQ(both.findType("2 5 4 6", "00 44 00 45 "), 0);  // wide values compare in hex form
    EXPECT_EQ(both.findType("2 5 4 6", "de"), -1);
    EXPECT_EQ(both.findType("2 5 4 3", "DE"), -1);

    const Name utf8Only = parsed(name({rdn({atv(C, utf8("DE"))})}));
    EXPECT_EQ(utf8Only.findType("2 5 4 6", "DE"), -1);

    // An empty value finds the first attribute of the type, even one whose value cannot be read.
    const Name typeAlone = parsed(name({rdn({atv(O, printable("x"))}), rdn({der::seq({der::oid(C)})}),
                                        rdn({atv(C, printable("DE"))})}));
    ASSERT_EQ(typeAlone.attributes[1].values.size(), 1u);
    EXPECT_TRUE(isUnreadableValueText(typeAlone.attributes[1].values[0]));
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
    const Case cases[] = {
        {"commonName first", der::sampleName(), "00 41 00 6E 00 6E 00 61 00 20 00 4D 00 75 00 73 00 74 00 65 00 72 ", true},
        {"organisation without commonName", name({rdn({atv(C, printable("DE"))}), rdn({atv(O, printable("Firma"))})}),
         "Firma", false},
        {"commonName without value", name({rdn({der::seq({der::oid(CN)})}), rdn({atv(O, printable("Firma"))})}),
         "(nicht lesbar)", false},
        {"neither", name({rdn({atv(C, utf8("DE"))})}), "unchanged", false},
    };
    for (const Case& c : cases) {
        std::string value = "unchanged";
        bool wide = true;
        parsed(c.encoding).getShortLabel(value, wide);
        EXPECT_EQ(value, c.value) << c.label;
        EXPECT_EQ(wide, c.wide) << c.label;
    }
}

TEST_F(NameTest, AttributeParseRefusesWhatIsNoAttribute)
{
    for (const ByteBuffer& bad : {printable("x"), der::seq({})}) {
        AttributTypeAndValue attribute;
        try {
            attribute.parse(der::parse(bad));
            ADD_FAILURE() << "no exception";
        } catch (const BaseException& e) {
            EXPECT_STREQ(e.what(), "AttributTypeAndValue::parse");
        }
    }

    // Outside a Name a type that is no OID is no failure: the type stays empty and the values
    // are read.
    AttributTypeAndValue attribute;
    attribute.type.set("2 5 4 3", L"Name");
    parseAttributTypeAndValue(der::parse(der::seq({der::integer({1}), printable("x"), printable("y")})), attribute);
    EXPECT_TRUE(attribute.type.oid.empty());
    EXPECT_TRUE(attribute.type.name.empty());
    EXPECT_EQ(attribute.values, (std::vector<std::string>{"PRINTABLE_STRING x", "PRINTABLE_STRING y"}));
    // In a Name the record cannot be read: neither its type nor its value.
    const Name inName = parsed(name({rdn({der::seq({der::integer({1}), printable("x")})})}));
    ASSERT_EQ(inName.attributes.size(), 1u);
    EXPECT_EQ(inName.attributes[0].type.name, L"(nicht lesbar)");
    EXPECT_EQ(inName.attributes[0].values, std::vector<std::string>{"UNREADABLE 13 01 78 "});
}

TEST_F(NameTest, NameParseKeepsTheRecordsBeforeAFailure)
{
    Name n;
    EXPECT_THROW(n.parse(der::parse(name({rdn({atv(CN, printable("a"))}), rdn({printable("bad")})}))), BaseException);
    ASSERT_EQ(n.attributes.size(), 1u);
    EXPECT_EQ(n.attributes[0].values, std::vector<std::string>{"PRINTABLE_STRING a"});

    // RDNs are not type-checked: an empty SET or a primitive in their place adds nothing.
    EXPECT_EQ(n.parse(der::parse(name({rdn({}), printable("x")}))), 2);
    EXPECT_TRUE(n.attributes.empty());
}

TEST_F(NameTest, PrintersAndSmallHelpers)
{
    AttributTypeAndValue two;
    two.type.set("2 5 4 10", L"Organisation");
    two.values = {"UTF8STRING 00 61 ", "PRINTABLE_STRING b"};
    std::ostringstream one;
    two.print(one);
    EXPECT_EQ(one.str(), "\r\nOrganisation: a\r\n, b \r\n");

    std::ostringstream whole;
    parsed(name({rdn({atv(C, printable("DE"))})})).print(whole);
    EXPECT_EQ(whole.str(), "\r\nLand: DE \r\n\r\n");

    EXPECT_EQ(indentText(3), "   ");
    EXPECT_EQ(indentText(0), "");
    EXPECT_EQ(indentText(-2), "");
    std::string type;
    typeNameOf(der::parse(der::ctxPrim(3, bytes({0}))), type);
    EXPECT_EQ(type, "BIT_STRING");
}

} // namespace
