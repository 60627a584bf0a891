// The indented ASN.1 dump shown for unrecognised extensions.
#include "support/ViewCertificates.h"
#include "views/CertASN1.h"

#include "sim/certs/Der.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace d = simcerts::der;

class CertASN1Test : public GermanViewsTest {};

std::wstring dumpOf(const ASN1Object& node)
{
    std::wostringstream text;
    EXPECT_TRUE(CertASN1::traverse(nullptr, text, node, {}));
    return text.str();
}

std::wstring dumpOf(const simcerts::Bytes& der)
{
    const ASN1Object node = toTree(der);
    EXPECT_TRUE(node.parsed);
    return dumpOf(node);
}

TEST_F(CertASN1Test, PrimitiveValuesAreIndentedByDepthAndConstructedNodesWriteNothing)
{
    // Depth 1: one blank; an identifier ends in ":" and one line break, a value in two.
    EXPECT_EQ(dumpOf(d::sequence({d::oid("2.5.4.3"), d::utf8String("Gr\xC3\xBC\xC3\x9F" "e")})),
              L" Name:\r\n Gr\u00FC\u00DFe\r\n\r\n");
    // Depth 2 below a SET inside a SEQUENCE, then back to depth 1.
    EXPECT_EQ(dumpOf(d::sequence({d::set({d::integer(255)}), d::boolean(true)})),
              L"  255 (INTEGER)\r\n\r\n TRUE (BOOLEAN)\r\n\r\n");
    // A primitive root has no indentation.
    EXPECT_EQ(dumpOf(d::integer(4660)), L"4660 (INTEGER)\r\n\r\n");
}

TEST_F(CertASN1Test, WideStringTypesAreShownAsCharactersAndOthersAsTheirText)
{
    struct Case {
        const char* what;
        simcerts::Bytes der;
        std::wstring expected;
    };
    const Case cases[] = {
        {"UTF8String", d::utf8String("K\xC3\xB6ln"), L"K\u00F6ln\r\n\r\n"},
        {"BMPString", d::bmpString("K\xC3\xB6ln"), L"K\u00F6ln\r\n\r\n"},
        // T.61 writes the diaeresis before the letter, which Latin-1 reads otherwise: the viewer's mark.
        {"T61String", d::t61String("K\xC3\xB6ln"), L"K\u00F6ln (Lesart unsicher: T.61 oder Latin-1)\r\n\r\n"},
        {"T61String of plain letters", d::t61String("Koeln"), L"Koeln\r\n\r\n"},
        {"PrintableString", d::printableString("Bonn"), L"Bonn\r\n\r\n"},
        {"IA5String", d::ia5String("a@b.de"), L"a@b.de\r\n\r\n"},
        {"OCTET STRING", d::octetString({0xAB, 0x01}), L"AB 01 (OCTET STRING)\r\n\r\n"},
        // An identifier in the high-tag-number form is of no type known here: its octets in hex,
        // not read as a string (as UCS-2 "Evil" would be two CJK characters).
        {"PrintableString in the high-tag-number form", d::fromHex("1F 13 04 45 76 69 6C"), L"45 76 69 6C \r\n\r\n"},
        {"card data tag 5F20", d::fromHex("5F 20 02 41 42"), L"41 42 \r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dumpOf(c.der), c.expected);
    }
}

TEST_F(CertASN1Test, AnIdentifierWithoutCatalogNameShowsItsOidText)
{
    EXPECT_EQ(dumpOf(d::oid("1.2.3.4.5")), L"1 2 3 4 5:\r\n");
    EXPECT_EQ(dumpOf(d::sequence({d::oid("2.5.29.15")})), L" Key Usage:\r\n");
}

// Values of the types a name may hold are read once, by the one reading the certificate viewer
// shows: what it cannot read shows as its octets with "(nicht lesbar)", never as what the octets
// may stand for.
TEST_F(CertASN1Test, NameValuesAreShownAsTheViewerShowsThem)
{
    const std::wstring cut = L"\u2026 (gek\u00FCrzt)";
    struct Case {
        const char* what;
        simcerts::Bytes der;
        std::wstring expected;
    };
    const Case cases[] = {
        {"PrintableString of UTF-8 octets", d::fromHex("13 06 C3 84 72 7A 74 65"), L"C3 84 72 7A 74 65 (nicht lesbar)"},
        {"UTF8String with a NUL", d::fromHex("0C 06 45 76 69 6C 00 41"), L"45 76 69 6C 00 41 (nicht lesbar)"},
        {"TeletexString with a T.61 diaeresis", d::fromHex("14 06 C8 41 72 7A 74 65"),
         L"\u00C4rzte (Lesart unsicher: T.61 oder Latin-1)"},
        {"NumericString", d::numericString("0815"), L"0815"},
        {"VisibleString with a byte beyond it", d::fromHex("1A 02 41 80"), L"41 80 (nicht lesbar)"},
        {"UniversalString", d::stringRaw(28, std::string("\0\0\0K\0\0\0\xF6", 8)), L"K\u00F6"},
        {"INTEGER -1", d::fromHex("02 01 FF"), L"-1 (INTEGER)"},
        {"INTEGER with a leading 00", d::fromHex("02 02 00 05"), L"00 05 (nicht lesbar)"},
        {"ENUMERATED 3", d::fromHex("0A 01 03"), L"3 (ENUMERATED)"},
        {"BIT STRING with an unused bit set", d::fromHex("03 02 07 81"), L"07 81 (nicht lesbar)"},
        {"BOOLEAN 01", d::fromHex("01 01 01"), L"01 (nicht lesbar)"},
        {"NULL", d::null(), L"(NULL)"},
        {"UTCTime without seconds", d::utcTime("0801010000Z"), L"30 38 30 31 30 31 30 30 30 30 5A (nicht lesbar)"},
        {"GeneralizedTime with a fraction", d::generalizedTime("19700101120000.5Z"), L"19700101120000.5Z (GeneralizedTime)"},
        {"OBJECT IDENTIFIER padded", d::fromHex("06 04 55 04 80 0A"), L"55 04 80 0A (nicht lesbar)"},
        {"10,000 characters", d::utf8String(std::string(10000, 'a')), std::wstring(9999, L'a') + cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dumpOf(c.der), c.expected + L"\r\n\r\n");
    }
    // In a name the value sits below its type's name.
    EXPECT_EQ(dumpOf(d::sequence({d::set({d::sequence({d::oid("2.5.4.10"), d::fromHex("13 06 C3 84 72 7A 74 65")})})})),
              L"   Organisation:\r\n   C3 84 72 7A 74 65 (nicht lesbar)\r\n\r\n");
}

TEST_F(CertASN1Test, ValuesThatDoNotDecodeAndANodeWithoutIdentifierAreMarked)
{
    // A BIT STRING that claims more unused bits than it has.
    EXPECT_EQ(dumpOf(d::sequence({d::sequence({d::tlv(0x03, {0x07})})})), L"  07 (nicht lesbar)\r\n\r\n");
    // The value of an extension whose content octets are no ASN.1 is an empty node.
    EXPECT_EQ(dumpOf(ASN1Object()), L"********\r\n\r\n");
}

TEST_F(CertASN1Test, AConstructedNodeOfTheIdentifierTagWritesNoDescriptor)
{
    // Only primitive nodes give text: a constructed [UNIVERSAL 6] shows just its child.
    EXPECT_EQ(dumpOf(d::tlv(0x26, d::integer(7))), L" 7 (INTEGER)\r\n\r\n");
}

TEST_F(CertASN1Test, ThePathGivesTheDepthOfTheNodeHandedIn)
{
    std::wostringstream text;
    CertASN1::traverse(nullptr, text, toTree(d::integer(1)), {0, 3, 1});
    EXPECT_EQ(text.str(), L"   1 (INTEGER)\r\n\r\n");
}

} // namespace
