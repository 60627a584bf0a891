// The attribute base (reading the attribute SEQUENCE, type name, display text) and the RFC 3281
// attributes that carry general names and value lists: ServiceAuthenticationInformation,
// AccessIdentity, ChargingIdentity and Group.
#include "x509/extensions/ChargingIdentity.h"
#include "x509/extensions/Clearance.h"
#include "x509/extensions/Role.h"
#include "x509/extensions/ServiceAuthenticationInformation.h"

#include "catalogs/ManageLanguage.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/extensions/support/AttributeDer.h"
#include "x509/extensions/support/CatalogTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using der::ctxCons;
using der::ctxPrim;
using der::seq;

const char* const kServiceAuthInfo = "1.3.6.1.5.5.7.10.1";
const char* const kAccessIdentity = "1.3.6.1.5.5.7.10.2";
const char* const kChargingIdentity = "1.3.6.1.5.5.7.10.3";
const char* const kGroup = "1.3.6.1.5.5.7.10.4";

// Context tag 6 is the uniformResourceIdentifier of a GeneralName.
ByteBuffer uri(const std::string& text) { return ctxPrim(6, fromText(text)); }
// Context tag 1 is the rfc822Name of a GeneralName.
ByteBuffer mail(const std::string& text) { return ctxPrim(1, fromText(text)); }

std::wstring msg(int key) { return getCertMsg(key); }

class AttributeTest : public GermanCatalogTest {
protected:
    // Must stay declared before capture: members are constructed in order of declaration, and the
    // trace file's path is built from this directory.
    ScratchDir dir;
    TraceCapture capture{dir / "trace.txt"};
};

// Display lines fixed by a subclass, for the joined display text.
class TwoLineAttribute : public Attribute {
public:
    // Replaces the base's dump with two known lines, so the test sees just how getDisplayText
    // joins them.
    void getText(std::vector<std::wstring>& lines) const override
    {
        lines.push_back(L"l1");
        lines.push_back(L"l2");
    }
};

TEST_F(AttributeTest, InitReadsTheTypeAndKeepsTheOtherElements)
{
    // Provides the ctx that the calls below pass on, through which their messages reach the
    // captured trace.
    CTX_SCOPE("AttributeTest");
    {
        SCOPED_TRACE("type only");
        ServiceAuthenticationInformation attribute;
        // init accepts an attribute without a value SET. The lack of values is not reported until
        // expandAttribute, which finds 0 elements and returns false.
        ASSERT_TRUE(attribute.init(ctx, der::parse(seq({der::oid(kServiceAuthInfo)}))));
        EXPECT_EQ(attribute.getType().oid, "1 3 6 1 5 5 7 10 1");
        EXPECT_TRUE(attribute.node.isSequence());
        // The type is not kept in node, which holds the elements after it; here there are none.
        EXPECT_EQ(attribute.node.childCount(), 0);
        EXPECT_FALSE(attribute.expandAttribute(ctx));
        EXPECT_TRUE(capture.hasLine("Flasche Anzahl von Elementen im Object (0)."));
    }
    {
        SCOPED_TRACE("first element no OID, a later OID");
        const ByteBuffer values = der::set({der::integer({7})});
        Attribute attribute;
        // The type is looked for in the first element alone. An OID further back does not count as
        // the type but is kept like any other element, so init succeeds with an empty type.
        ASSERT_TRUE(attribute.init(ctx, der::parse(seq({values, der::oid("1.2.3")}))));
        EXPECT_EQ(attribute.getType().oid, "");
        // Starts with old text to show that an empty type name overwrites it and does not leave it
        // standing.
        UniString name(L"old");
        attribute.getTypeName(name);
        EXPECT_EQ(name.wstr(), L"");
        // With no type taken out, node has to encode to exactly the input, with both elements in
        // their order.
        EXPECT_EQ(toHex(der::encodingOf(attribute.node)), toHex(seq({values, der::oid("1.2.3")})));
        EXPECT_TRUE(capture.hasLine("Push SET_OF Value."));
        EXPECT_TRUE(capture.hasLine("Push OBJECT IDENTIFIER OBJECT_IDENTIFIER Value."));
    }
    // These are refused by init itself, with a return value of false and a trace message, not with
    // an exception.
    const MessageCase refused[] = {
        {"no SEQUENCE", der::set({der::oid(kGroup)}), "Attribute ist keine SEQUENCE."},
        {"empty SEQUENCE", seq({}), "Keine Elemente im Attribut."},
    };
    for (const MessageCase& c : refused) {
        SCOPED_TRACE(c.label);
        Attribute attribute;
        EXPECT_FALSE(attribute.init(ctx, der::parse(c.encoding)));
        EXPECT_TRUE(capture.hasLine(c.message));
    }
}

TEST_F(AttributeTest, TypeNameAndDisplayText)
{
    UniString name;
    attributeOf<Clearance>(der::attribute("2.5.1.5.55", {}))->getTypeName(name);
    EXPECT_EQ(name.wstr(), getOidName("2 5 1 5 55"));
    // Guards the check above: if the catalog did not know this OID and handed back its number, the
    // two sides could still agree without any name having been found.
    EXPECT_NE(name.wstr(), L"2 5 1 5 55");
    attributeOf<Attribute>(der::attribute("1.2.3.4", {}))->getTypeName(name);
    // An OID without a catalog name is shown as its number, with blanks between the arcs.
    EXPECT_EQ(name.wstr(), L"1 2 3 4");

    UniString text(L"old");
    EXPECT_TRUE(TwoLineAttribute().getDisplayText(text));
    // Each line is followed by a blank, the last one too, and the previous text is replaced.
    EXPECT_EQ(text.wstr(), L"l1 l2 ");

    // The base shows the dump of what init kept.
    const std::unique_ptr<Attribute> base = attributeOf<Attribute>(der::attribute("1.2.3.4", {der::integer({5})}));
    EXPECT_TRUE(base->expandAttribute(nullptr));
    const std::vector<std::wstring> lines = attributeLines(*base);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fullDumpText(base->node));
    // The comparison with fullDumpText would also hold if both dumps were empty, so the value of
    // the INTEGER is looked for as well.
    EXPECT_NE(lines[0].find(L"5"), std::wstring::npos);
}

// Every RFC 3281 type reads an empty value SET as no values: no lines, an empty display text.
TEST_F(AttributeTest, EmptyValueSetGivesNoLines)
{
    struct Case {
        const char* label;
        // The attribute class is fixed by the template argument and not by the OID in the
        // encoding, which lets one encoding serve all the types.
        std::function<std::unique_ptr<Attribute>(const ByteBuffer&)> make;
    };
    const Case cases[] = {
        {"service", [](const ByteBuffer& e) { return attributeOf<ServiceAuthenticationInformation>(e); }},
        {"access", [](const ByteBuffer& e) { return attributeOf<AccessIdentity>(e); }},
        {"charging", [](const ByteBuffer& e) { return attributeOf<ChargingIdentity>(e); }},
        {"group", [](const ByteBuffer& e) { return attributeOf<Group>(e); }},
        {"clearance", [](const ByteBuffer& e) { return attributeOf<Clearance>(e); }},
        {"role", [](const ByteBuffer& e) { return attributeOf<Role>(e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<Attribute> attribute = c.make(der::attribute("1.2.3", {}));
        // An empty SET counts as read successfully, unlike the missing SET in the test of init,
        // where this call returns false.
        EXPECT_TRUE(attribute->expandAttribute(nullptr));
        EXPECT_TRUE(attributeLines(*attribute).empty());
        UniString text(L"old");
        // With no lines to show, getDisplayText returns false but still clears the old text.
        EXPECT_FALSE(attribute->getDisplayText(text));
        EXPECT_EQ(text.wstr(), L"");
    }
}

TEST_F(AttributeTest, ServiceEntries)
{
    const ByteBuffer service = uri("https://dienst.example.org");
    const ByteBuffer ident = mail("anna@example.org");
    // Each part has its heading first and then the lines of its general name.
    const std::vector<std::wstring> serviceAndIdent =
        joinedLines(joinedLines({msg(CE_CERT_SERVICE)}, generalNameLines(service)),
                    joinedLines({msg(CE_CERT_IDENT)}, generalNameLines(ident)));
    struct Case {
        const char* label;
        ByteBuffer value;
        std::string authInfo;
        std::vector<std::wstring> lines;
    };
    // The authentication information is read only from a value of exactly three elements. With
    // four it stays empty, even though the last one is an OCTET STRING, and service and ident are
    // still read.
    const Case cases[] = {
        {"two elements", seq({service, ident}), "", serviceAndIdent},
        {"three elements", seq({service, ident, der::octets(fromText("ab"))}), "61 62 ",
         joinedLines(serviceAndIdent, {msg(CE_CERT_AUTHINFO), L"61 62 "})},
        {"four elements", seq({service, ident, der::integer({1}), der::octets(fromText("ab"))}), "", serviceAndIdent},
    };
    for (const char* type : {kServiceAuthInfo, kAccessIdentity}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.label);
            // AccessIdentity derives from ServiceAuthenticationInformation, so one pointer type
            // serves both. The value is encoded twice so that index 1 below tests the second entry
            // and not just the first.
            const std::unique_ptr<ServiceAuthenticationInformation> attribute =
                std::string(type) == kAccessIdentity
                    ? attributeOf<AccessIdentity>(der::attribute(type, {c.value, c.value}))
                    : attributeOf<ServiceAuthenticationInformation>(der::attribute(type, {c.value, c.value}));
            ASSERT_TRUE(attribute->expandAttribute(nullptr));
            ASSERT_EQ(attribute->getCount(), 2);
            EXPECT_EQ(attribute->getService(1).uniformResourceIdentifier, "https://dienst.example.org");
            EXPECT_EQ(attribute->getIdent(1).rfc822Name, "anna@example.org");
            // Shown as hex with a blank after each octet: "ab" is 0x61 0x62 and gives "61 62 ".
            EXPECT_EQ(attribute->getAuthInfo(0), c.authInfo);
            // The lines of the two entries follow each other directly, with no number between
            // them, unlike those of ChargingIdentity.
            EXPECT_EQ(attributeLines(*attribute), joinedLines(c.lines, c.lines));
        }
    }
}

TEST_F(AttributeTest, ServiceFailures)
{
    CTX_SCOPE("AttributeTest");
    {
        SCOPED_TRACE("value not a SET");
        ServiceAuthenticationInformation attribute;
        // The element after the type is a SEQUENCE. init does not look at this and succeeds;
        // expandAttribute refuses it.
        ASSERT_TRUE(attribute.init(ctx, der::parse(seq({der::oid(kServiceAuthInfo), seq({})}))));
        EXPECT_FALSE(attribute.expandAttribute(ctx));
        EXPECT_TRUE(capture.hasLine("Object ist keine SET"));
    }
    // The readers' errors leave expandAttribute for the attribute-certificate parser.
    const MessageCase thrown[] = {
        {"one element", seq({uri("a")}), "IndexExcepiton [1,1]"},
        {"no general name", seq({uri("a"), ctxPrim(9, fromText("x"))}), "!!! GeneralNames id Fehler"},
    };
    for (const MessageCase& c : thrown) {
        SCOPED_TRACE(c.label);
        // A good value comes before the broken one, to show what remains after the exception.
        const auto attribute =
            attributeOf<ServiceAuthenticationInformation>(der::attribute(kServiceAuthInfo, {seq({uri("a"), uri("b")}), c.encoding}));
        EXPECT_EQ(thrownText([&] { attribute->expandAttribute(ctx); }), c.message);
        // The first value stays in the attribute and the broken second one is not counted, so a
        // caller that catches the exception still sees the entries read so far.
        EXPECT_EQ(attribute->getCount(), 1);
    }
    // The trace counts values from 1, so number 2 is the broken one, while getService and getIdent
    // count from 0.
    EXPECT_TRUE(capture.hasLine("parse 2 service..."));
    EXPECT_TRUE(capture.hasLine("parse 2 ident..."));
}

// A value without a policy authority consists of the value list alone.
ByteBuffer ietf(std::initializer_list<ByteBuffer> values) { return seq({seq(values)}); }
ByteBuffer ietfWithAuthority(const ByteBuffer& names, std::initializer_list<ByteBuffer> values)
{
    // The [0] stands in place of the SEQUENCE tag of the GeneralNames, so the name lies directly
    // inside it.
    return seq({ctxCons(0, names), seq(values)});
}

TEST_F(AttributeTest, ChargingValuesAndLines)
{
    const ByteBuffer authority = uri("https://ca.example.org");
    for (const char* type : {kChargingIdentity, kGroup}) {
        SCOPED_TRACE(type);
        // The three values cover an authority with one value of each permitted kind, a value list
        // without authority, and an authority with no value list at all.
        const ByteBuffer encoding = der::attribute(
            type, {ietfWithAuthority(authority, {der::oid("1.2.3"), der::octets(bytes({0xAB, 0x01})),
                                                 der::utf8("Gr\xC3\xBCn")}),
                   ietf({der::utf8("zwei")}), seq({ctxCons(0, authority)})});
        const std::unique_ptr<ChargingIdentity> attribute = std::string(type) == kGroup
                                                                ? attributeOf<Group>(encoding)
                                                                : attributeOf<ChargingIdentity>(encoding);
        ASSERT_TRUE(attribute->expandAttribute(nullptr));
        ASSERT_EQ(attribute->values.count(), 3);
        EXPECT_TRUE(attribute->values[0].policyAuthorityPresent);
        EXPECT_FALSE(attribute->values[1].policyAuthorityPresent);
        EXPECT_TRUE(attribute->values[2].policyAuthorityPresent);
        // A missing value list is accepted and leaves the list empty; it does not make the
        // attribute fail.
        EXPECT_EQ(attribute->values[2].values.count(), 0);

        // Values are numbered from 1 in the display, as "1.:", and the authority heading appears
        // only where an authority is present, so the second value goes straight to its list.
        std::vector<std::wstring> expected =
            joinedLines({L"1.:", msg(CE_CERT_POLICYAUTHORITY)}, generalNameLines(authority));
        // Each kind has its own form: the OID with blanks between its arcs, the octets 0xAB 0x01
        // as L"AB 01 " with a closing blank, and the UTF8String as its text.
        expected = joinedLines(expected, {msg(CE_CERT_VALUES), L"1 2 3", L"AB 01 ", L"Gr\u00fcn"});
        expected = joinedLines(expected, {L"2.:", msg(CE_CERT_VALUES), L"zwei", L"3.:", msg(CE_CERT_POLICYAUTHORITY)});
        expected = joinedLines(expected, generalNameLines(authority));
        // The heading of the value list is shown even if the list is empty, as for the third
        // value.
        expected.push_back(msg(CE_CERT_VALUES));
        EXPECT_EQ(attributeLines(*attribute), expected);
    }
}

TEST_F(AttributeTest, ChargingFailures)
{
    CTX_SCOPE("AttributeTest");
    {
        SCOPED_TRACE("PrintableString value");
        // The PrintableString is the second entry of the second value, so both messages below
        // carry the number 2, the first for the entry and the other for the value around it.
        const auto attribute = attributeOf<ChargingIdentity>(der::attribute(
            kChargingIdentity, {ietf({der::utf8("eins")}), ietf({der::oid("1.2"), der::printable("x")})}));
        EXPECT_FALSE(attribute->expandAttribute(ctx));
        // The second value is dropped as a whole, although its OID could be read; the first one
        // stays.
        ASSERT_EQ(attribute->values.count(), 1);
        EXPECT_EQ(attribute->values[0].values[0].wstr(), L"eins");
        const std::vector<std::string> lines = capture.lines();
        const auto at = std::find(lines.begin(), lines.end(), "Fehlerhafter Type f\xC3\xBCr Value 2");
        ASSERT_NE(at, lines.end());
        // Searches on from the first message, so the test also fixes the order: the faulty entry
        // is reported before the value that contains it.
        EXPECT_NE(std::find(at, lines.end(), "Fehler beim parsen von Attr 2"), lines.end());
    }
    const MessageCase refused[] = {
        {"value not a SEQUENCE", der::set({der::utf8("x")}), "IetfAttrSyntax keine SEQUENCE"},
        {"authority not read", seq({ctxCons(0, ctxPrim(9, fromText("x"))), seq({})}),
         "policyAuthority konnte nicht geparst werden."},
    };
    for (const MessageCase& c : refused) {
        SCOPED_TRACE(c.label);
        // Parsed on its own, without an attribute around it. In contrast to the service readers, a
        // general name of unknown kind here leads to false and a trace message, not to an
        // exception.
        IetfAttrSyntax value;
        EXPECT_FALSE(value.parse(der::parse(c.encoding)));
        EXPECT_TRUE(capture.hasLine(c.message));
    }
    // Elements beyond the value list leave the values empty.
    IetfAttrSyntax extra;
    // The first SEQUENCE would be a valid list by itself. With a second one after it parse still
    // returns true, so its result alone does not tell whether values were read.
    EXPECT_TRUE(extra.parse(der::parse(seq({seq({der::utf8("x")}), seq({})}))));
    EXPECT_EQ(extra.values.count(), 0);
}

} // namespace
