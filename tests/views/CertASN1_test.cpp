// The indented ASN.1 dump shown for unrecognised extensions.
#include "support/ViewCertificates.h"
#include "views/CertASN1.h"

#include "asn1/StringValue.h"
#include "views/CertificateGUIInterfaceZAN.h"
#include "x509/cert/GeneralName.h"
#include "x509/cert/Name.h"

#include "sim/certs/Der.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
        {"BOOLEAN FF FF", d::fromHex("01 02 FF FF"), L"FF FF (nicht lesbar)"},
        {"BOOLEAN FF 00", d::fromHex("01 02 FF 00"), L"FF 00 (nicht lesbar)"},
        {"BOOLEAN of no octet", d::fromHex("01 00"), L"(nicht lesbar)"},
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

// Values of two types that read alike do not show alike: those beside the strings carry their type.
TEST_F(CertASN1Test, ValuesOfTypesThatReadAlikeShowTheirType)
{
    struct Case {
        const char* what;
        simcerts::Bytes der;
        std::wstring expected;
    };
    const Case cases[] = {
        {"INTEGER 12345", d::integer(12345), L"12345 (INTEGER)"},
        {"PrintableString 12345", d::printableString("12345"), L"12345"},
        {"NumericString 12345", d::numericString("12345"), L"12345"},
        {"ENUMERATED 12345", d::tlv(0x0A, {0x30, 0x39}), L"12345 (ENUMERATED)"},
        {"UTCTime", d::utcTime("080101000000Z"), L"20080101000000Z (UTCTime)"},
        {"GeneralizedTime", d::generalizedTime("20080101000000Z"), L"20080101000000Z (GeneralizedTime)"},
        {"PrintableString of a time", d::printableString("20080101000000Z"), L"20080101000000Z"},
        {"BOOLEAN", d::boolean(false), L"FALSE (BOOLEAN)"},
        {"BIT STRING", d::bitString({0x80}, 7), L"1 (BIT STRING)"},
        {"OCTET STRING", d::octetString({0x31}), L"31 (OCTET STRING)"},
        {"NULL", d::null(), L"(NULL)"},
        // Not in DER: no type read, so none shown.
        {"INTEGER with a leading 00", d::fromHex("02 02 00 7F"), L"00 7F (nicht lesbar)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dumpOf(c.der), c.expected + L"\r\n\r\n");
    }
}

// Where the viewer shows an attribute of a Name as "(nicht lesbar)", the dump does not show the
// value under it as text either: both judge the same record.
TEST_F(CertASN1Test, ValuesUnderAnAttributeTheViewerCannotReadAreMarked)
{
    const simcerts::Bytes type = d::oid("2.5.4.10");
    const simcerts::Bytes evil = d::printableString("Evil");
    struct Case {
        const char* what;
        simcerts::Bytes rdn;
        std::wstring dumped;  // of the value, below the type's line
    };
    const Case cases[] = {
        {"a sound record", d::set({d::sequence({type, evil})}), L"   Organisation:\r\n   Evil\r\n\r\n"},
        {"a type padded", d::set({d::sequence({d::fromHex("06 04 55 04 80 0A"), evil})}),
         L"   55 04 80 0A (nicht lesbar)\r\n\r\n   45 76 69 6C (nicht lesbar)\r\n\r\n"},
        {"a record in a long length", d::set({d::withLongLength(d::sequence({type, evil}), 1)}),
         L"   Organisation:\r\n   45 76 69 6C (nicht lesbar)\r\n\r\n"},
        {"an RDN in a long length", d::withLongLength(d::set({d::sequence({type, evil})}), 1),
         L"   Organisation:\r\n   45 76 69 6C (nicht lesbar)\r\n\r\n"},
        {"a second value", d::set({d::sequence({type, evil, d::integer(1)})}),
         L"   Organisation:\r\n   45 76 69 6C (nicht lesbar)\r\n\r\n   01 (nicht lesbar)\r\n\r\n"},
        {"a value wrapped in a SEQUENCE", d::set({d::sequence({type, d::sequence({evil})})}),
         L"   Organisation:\r\n    45 76 69 6C (nicht lesbar)\r\n\r\n"},
        // A type that is no OBJECT IDENTIFIER at all (a RELATIVE-OID) types no value either.
        {"a type that is a RELATIVE-OID", d::set({d::sequence({d::fromHex("0D 03 55 04 0A"), evil})}),
         L"   55 04 0A (nicht lesbar)\r\n\r\n   45 76 69 6C (nicht lesbar)\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ASN1Object node = toTree(d::sequence({c.rdn}));
        EXPECT_EQ(dumpOf(node), c.dumped);
        Name name;
        name.parse(node);
        std::vector<std::wstring> lines;
        name.getDisplayLines(lines, false);
        ASSERT_EQ(lines.size(), 1u);
        const bool markedInTheDump = c.dumped.find(L"45 76 69 6C (nicht lesbar)") != std::wstring::npos;
        EXPECT_EQ(lines[0].find(L"(nicht lesbar)") != std::wstring::npos, markedInTheDump) << lines[0];
    }
}

// An OBJECT IDENTIFIER that cannot be read (padded, empty) may name any type: the values it types
// (an otherName's, an extension's) are not shown as what they may stand for, in the dump as in the
// details, which show the otherName as "(nicht lesbar)".
TEST_F(CertASN1Test, ValuesTypedByAnIdentifierThatCannotBeReadAreMarked)
{
    const simcerts::Bytes germanMail = d::sequence(
        {d::set({d::sequence({d::oid("1.2.840.113549.1.9.1"), d::stringRaw(0x14, "a@example.org")})})});
    const struct {
        const char* what;
        simcerts::Bytes typeId;
    } cases[] = {
        {"padded", d::fromHex("06 08 02 82 06 80 01 0A 03 00")},
        {"empty", d::fromHex("06 00")},
        {"cut", d::fromHex("06 02 02 82")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const simcerts::Bytes otherName = d::tlv(0xA0, d::concat({c.typeId, d::tlv(0xA0, germanMail)}));
        const std::wstring dumped = dumpOf(otherName);
        EXPECT_EQ(dumped.find(L"E-Mail"), std::wstring::npos) << wstring2string(dumped);
        EXPECT_EQ(dumped.find(L"a@example.org"), std::wstring::npos) << wstring2string(dumped);
        EXPECT_NE(dumped.find(L"61 40 65 78 61 6D 70 6C 65 2E 6F 72 67 (nicht lesbar)"), std::wstring::npos)
            << wstring2string(dumped);
        GeneralName name;
        name.init(toTree(otherName));
        std::vector<std::wstring> lines;
        name.getText(lines);
        EXPECT_EQ(lines, (std::vector<std::wstring>{L"OtherName:", L"(nicht lesbar)"}));
    }
    // Read in DER, the same otherName shows its address in both.
    const simcerts::Bytes readable = d::tlv(0xA0, d::concat({d::oid("0.2.262.1.10.3.0"), d::tlv(0xA0, germanMail)}));
    const std::wstring dumped = dumpOf(readable);
    EXPECT_NE(dumped.find(L"E-Mail:\r\n     a@example.org"), std::wstring::npos) << wstring2string(dumped);
    GeneralName name;
    name.init(toTree(readable));
    std::vector<std::wstring> lines;
    name.getText(lines);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"OtherName:", L"Alternativer Name (SigI):E-Mail: a@example.org"}));
}

// The expected text of a string value, from its reading alone: its characters, the T.61 reading
// and the mark of an uncertain one, or its octets in hex and the mark of one that cannot be read.
std::wstring expectedStringText(BYTE identifier, const std::string& content)
{
    const ASN1Bytes octets(reinterpret_cast<const BYTE*>(content.data()), static_cast<int>(content.size()));
    std::u32string characters;
    switch (readString(identifier, octets, characters)) {
    case StringReading::Characters:
        return wideUnitsOf(characters);
    case StringReading::Uncertain:
        return wideUnitsOf(characters) + L" (Lesart unsicher: T.61 oder Latin-1)";
    case StringReading::Unreadable:
        break;
    }
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring hex;
    for (const char c : content) {
        const auto octet = static_cast<unsigned char>(c);
        hex += digits[octet >> 4];
        hex += digits[octet & 0x0F];
        hex += L' ';
    }
    return hex + L"(nicht lesbar)";
}

// An otherName's value in the details (GeneralName::getText) is what the dump shows of it and what
// the one reading makes of it, for every string type, each value changed at every octet to every
// octet value (at its first octet; at the others, to the octets where the string types part) and
// cut at every length: never readable text in one and "(nicht lesbar)" in the other.
TEST_F(CertASN1Test, AnOtherNameShowsItsValueAsTheDumpDoes)
{
    const std::pair<BYTE, std::string> bases[] = {
        {0x0C, "G\xC3\xBCte"}, {0x12, "0815"}, {0x13, "\xC3\x84rzte"}, {0x13, "Evil"}, {0x14, "\xC8" "Arzte"},
        {0x16, "a@b"}, {0x1A, "Evil"}, {0x1C, std::string("\0\0\0E\0\0\0v", 8)},
        {0x1E, std::string("\0E\xD8\x35\xDC\x00", 6)},
    };
    const simcerts::Bytes upn = d::oid("1.3.6.1.4.1.311.20.2.3");
    int variants = 0;
    int unreadable = 0;
    for (const auto& [identifier, base] : bases) {
        std::vector<std::string> contents{base};
        for (std::size_t cut = 0; cut < base.size(); ++cut)
            contents.push_back(base.substr(0, cut));
        // Every octet value at the first octet; at the others, the octets where the types part.
        for (std::size_t at = 0; at < base.size(); ++at)
            for (int octet = 0; octet < 256; ++octet) {
                if (at > 0 && std::string_view("\x00\x1F\x23\x41\x7F\x80\xA4\xC3\xC8\xD8\xDC\xFF", 12)
                                      .find(static_cast<char>(octet)) == std::string_view::npos)
                    continue;
                std::string changed = base;
                changed[at] = static_cast<char>(octet);
                contents.push_back(changed);
            }
        for (const std::string& content : contents) {
            ++variants;
            const simcerts::Bytes value = d::stringRaw(identifier, content);
            const std::wstring expected = expectedStringText(identifier, content);
            unreadable += expected.ends_with(L"(nicht lesbar)") ? 1 : 0;
            const std::string origin = "identifier " + std::to_string(identifier) + " content " + d::toSpacedHex(value);
            ASSERT_EQ(dumpOf(value), expected + L"\r\n\r\n") << origin;
            GeneralName name;
            name.init(toTree(d::tlv(0xA0, d::concat({upn, d::tlv(0xA0, value)}))));
            std::vector<std::wstring> lines;
            name.getText(lines);
            ASSERT_EQ(lines.size(), 2u) << origin;
            ASSERT_EQ(lines[1], L"Benutzerprinzipalname:" + expected) << origin;
        }
    }
    EXPECT_GT(variants, 2500);
    EXPECT_GT(unreadable, 1000);

    // The values of the other types carry their type there too.
    for (const auto& [value, expected] : {std::pair<simcerts::Bytes, std::wstring>{d::fromHex("02 01 FF"), L"-1 (INTEGER)"},
                                          {d::fromHex("02 02 00 FF"), L"255 (INTEGER)"},
                                          {d::fromHex("02 02 00 7F"), L"00 7F (nicht lesbar)"},
                                          {d::utcTime("850101000000Z"), L"19850101000000Z (UTCTime)"},
                                          {d::sequence({d::integer(1)}), L"02 01 01 "}}) {
        GeneralName name;
        name.init(toTree(d::tlv(0xA0, d::concat({upn, d::tlv(0xA0, value)}))));
        std::vector<std::wstring> lines;
        name.getText(lines);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], L"Benutzerprinzipalname:" + expected);
    }
}

// The certificate's own serial number and validity limits read as the dump reads an INTEGER and a
// time: signed and in DER, else "(nicht lesbar)" in both.
TEST_F(CertASN1Test, TheSerialNumberAndTheLimitsReadAsTheDumpReadsThem)
{
    struct SerialCase {
        simcerts::Bytes content;
        std::wstring details;  // after "dezimal: "
        std::wstring dumped;
    };
    const SerialCase serials[] = {
        {{0xFF}, L"-1", L"-1 (INTEGER)"},
        {{0x00, 0xFF}, L"255", L"255 (INTEGER)"},
        {{0x80, 0x00}, L"-32768", L"-32768 (INTEGER)"},
        {{0x00, 0x7F}, L"(nicht lesbar)", L"00 7F (nicht lesbar)"},
        {{0xFF, 0x80}, L"(nicht lesbar)", L"FF 80 (nicht lesbar)"},
        {{}, L"(nicht lesbar)", L"(nicht lesbar)"},
    };
    for (const SerialCase& c : serials) {
        simcerts::CertificateSpec spec = viewSpec();
        spec.serial = c.content;
        const X509Certificate cert = parsedCertificate(spec);
        SCOPED_TRACE(wstring2string(c.dumped));
        CertificateGUIInterfaceZAN model;
        ASSERT_TRUE(model.init(cert));
        ASSERT_GE(model.getSerialNumberLines().size(), 1u);
        EXPECT_EQ(model.getSerialNumberLines()[0], L"dezimal: " + c.details);
        EXPECT_EQ(dumpOf(cert.serialNumberNode), c.dumped + L"\r\n\r\n");
    }

    struct TimeCase {
        simcerts::CertTime time;
        std::wstring details;  // after "Gültig von: "
        std::wstring dumped;
    };
    const TimeCase times[] = {
        {simcerts::CertTime::utc("850101000000Z"), L"1985-01-01, 00:00:00 Uhr", L"19850101000000Z (UTCTime)"},
        {simcerts::CertTime::utc("250315143000Z"), L"2025-03-15, 14:30:00 Uhr", L"20250315143000Z (UTCTime)"},
        {simcerts::CertTime::generalizedTime("20250315143000Z"), L"2025-03-15, 14:30:00 Uhr",
         L"20250315143000Z (GeneralizedTime)"},
        {simcerts::CertTime::utc("2503151430Z"), L"(nicht lesbar)", L"32 35 30 33 31 35 31 34 33 30 5A (nicht lesbar)"},
        {simcerts::CertTime::utc("250315143000+0100"), L"(nicht lesbar)",
         L"32 35 30 33 31 35 31 34 33 30 30 30 2B 30 31 30 30 (nicht lesbar)"},
        {simcerts::CertTime::generalizedTime("20250315143000"), L"(nicht lesbar)",
         L"32 30 32 35 30 33 31 35 31 34 33 30 30 30 (nicht lesbar)"},
    };
    for (const TimeCase& c : times) {
        simcerts::CertificateSpec spec = viewSpec();
        spec.notBefore = c.time;
        const simcerts::Bytes der = simcerts::buildCertificate(spec, simcerts::fixtureKey("rsa512"));
        const X509Certificate cert = parsedCertificate(der);
        SCOPED_TRACE(wstring2string(c.dumped));
        CertificateGUIInterfaceZAN model;
        ASSERT_TRUE(model.init(cert));
        ASSERT_EQ(model.getValidityLines().size(), 2u);
        EXPECT_EQ(model.getValidityLines()[0], L"G\u00FCltig von: " + c.details);
        // The body's validity SEQUENCE: after the version, serial, signature algorithm and issuer.
        const ASN1Object tree = toTree(der);
        const ASN1Object& validity = *(*tree[0])[4];
        EXPECT_EQ(dumpOf(*validity[0]), c.dumped + L"\r\n\r\n");
    }
}

TEST_F(CertASN1Test, ValuesThatDoNotDecodeAndANodeWithoutIdentifierAreMarked)
{
    // A BIT STRING that claims more unused bits than it has.
    EXPECT_EQ(dumpOf(d::sequence({d::sequence({d::tlv(0x03, {0x07})})})), L"  07 (nicht lesbar)\r\n\r\n");
    // The value of an extension whose content octets are no ASN.1 is an empty node.
    EXPECT_EQ(dumpOf(ASN1Object()), L"********\r\n\r\n");
}

// A primitive value of another class than the universal one is of a type only the structure
// around it knows: a [6] is shown as the URI it is in a general name, any other as its octets,
// never as a universal type of its number (a [6] as an OBJECT IDENTIFIER, a [2] as an INTEGER)
// and never as nothing. So is a universal value no reading takes.
TEST_F(CertASN1Test, TaggedValuesShowAsAUriOrTheirOctetsNeverAsNothing)
{
    const auto text = [](const std::string& s) { return simcerts::Bytes(s.begin(), s.end()); };
    const struct {
        const char* what;
        simcerts::Bytes der;
        std::wstring expected;
    } cases[] = {
        {"a URI [6]", d::tlv(0x86, text("http://crl.example.org/a.crl")), L"http://crl.example.org/a.crl\r\n\r\n"},
        {"a [6] that breaks IA5", d::tlv(0x86, {0x68, 0xC3, 0xA4}), L"68 C3 A4 (nicht lesbar)\r\n\r\n"},
        {"an rfc822Name [1]", d::tlv(0x81, text("a@b")), L"61 40 62 \r\n\r\n"},
        {"a [2] of an INTEGER's octets", d::tlv(0x82, {0x05}), L"05 \r\n\r\n"},
        {"an APPLICATION 6", d::tlv(0x46, text("http")), L"68 74 74 70 \r\n\r\n"},
        {"a private 6", d::tlv(0xC6, {0x2A, 0x03}), L"2A 03 \r\n\r\n"},
        {"an identifier in the high-tag-number form", d::fromHex("1F 06 03 2A 03 04"), L"2A 03 04 \r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dumpOf(c.der), c.expected);
    }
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
