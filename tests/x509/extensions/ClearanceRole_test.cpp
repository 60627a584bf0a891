// The clearance and role attributes: class lists, security categories, the implicitly tagged
// clearance form, role authorities and role names, and their display lines.
#include "x509/extensions/Clearance.h"
#include "x509/extensions/Role.h"

#include "catalogs/ManageLanguage.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "x509/extensions/support/AttributeDer.h"
#include "x509/extensions/support/CatalogTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using der::ctxCons;
using der::ctxPrim;
using der::seq;

// Identifiers are written with dots for the DER helpers, while the decoded records and the display
// use blanks, so kPolicy comes back as "1 3 6 1 4 1 3 1" in the expected lines.
const char* const kClearance = "2.5.1.5.55";
const char* const kRole = "2.5.24.72";
const char* const kPolicy = "1.3.6.1.4.1.3.1";  // any identifier; shown by its catalog name

std::wstring msg(int key) { return getCertMsg(key); }

// The content octets of a short-form TLV.
ByteBuffer contentOf(const ByteBuffer& tlv) { return ByteBuffer(tlv.data() + 2, tlv.size() - 2); }

// The value goes in as a complete TLV behind the type, so a test can compare the decoded value
// with the very octets it passed here.
ByteBuffer category(const std::string& type, const ByteBuffer& value) { return seq({der::oid(type), value}); }

// The order of the two members matters: the trace file lies in dir, so dir must be constructed
// before capture and, as members are destroyed in reverse, outlive it.
class ClearanceRoleTest : public GermanCatalogTest {
protected:
    ScratchDir dir;
    TraceCapture capture{dir / "trace.txt"};
};

// Expands without a trace context. The check is an EXPECT, so a failed expansion is reported and
// the attribute is still returned; callers assert the count before they index into clearances.
std::unique_ptr<Clearance> clearanceOf(std::initializer_list<ByteBuffer> values)
{
    std::unique_ptr<Clearance> attribute = attributeOf<Clearance>(der::attribute(kClearance, values));
    EXPECT_TRUE(attribute->expandAttribute(nullptr));
    return attribute;
}

// The lines of one clearance k without categories, with the given class texts.
std::vector<std::wstring> clearanceLines(int k, std::vector<std::wstring> classes)
{
    // The heading carries the clearance's number counted from 1, then come the policy heading, its
    // catalog name and the class heading; the class texts follow one per line.
    std::vector<std::wstring> lines{std::to_wstring(k) + L".:", msg(CE_CERT_POLICY_IDENTIFIER),
                                    getOidName("1 3 6 1 4 1 3 1"), msg(CE_CERT_CLASSLIST)};
    return joinedLines(lines, classes);
}

// Each case expands one value and checks the class list three ways: as a string of bits, through
// the two predicates and as display lines.
TEST_F(ClearanceRoleTest, ClassLists)
{
    // An empty category set adds no display line, so the expected lines are the same whether [2]
    // is there or not.
    const ByteBuffer categories = ctxCons(2, {});
    struct Case {
        const char* label;
        ByteBuffer value;
        std::string classList;
        std::vector<std::wstring> classes;
    };
    // In classList, character i is bit i of the BIT STRING, counted from the most significant.
    // Fewer than six bits are filled up with zeros: one used bit of 0x80 gives "1" and then
    // "100000"; five used bits of 0x08 give "00001" and then "000010", which is secret. Longer
    // strings keep their length, so 0xFC 0x80 yields sixteen characters, and the bits after the
    // sixth show no text. Without a readable BIT STRING the list is "010000", unclassified.
    const Case cases[] = {
        {"no class list", seq({der::oid(kPolicy), categories}), "010000", {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)}},
        {"bit 0 only, padded", seq({der::oid(kPolicy), ctxCons(1, der::bitString(7, {0x80})), categories}), "100000",
         {msg(CE_CERT_CLASSLIST_UNMARKED)}},
        {"[1] without a BIT STRING", seq({der::oid(kPolicy), ctxCons(1, der::integer({1})), categories}), "010000",
         {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)}},
        {"empty [1]", seq({der::oid(kPolicy), ctxCons(1, {}), categories}), "010000",
         {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)}},
        {"all six and two more", seq({der::oid(kPolicy), ctxCons(1, der::bitString(0, {0xFC, 0x80})), categories}),
         "1111110010000000",
         {msg(CE_CERT_CLASSLIST_UNMARKED), msg(CE_CERT_CLASSLIST_UNCLASSIFIED), msg(CE_CERT_CLASSLIST_RESTRICTED),
          msg(CE_CERT_CLASSLIST_CONFIDENTIAL), msg(CE_CERT_CLASSLIST_SECRET), msg(CE_CERT_CLASSLIST_TOPSECRET)}},
        {"secret, implicit [1]", seq({der::oid(kPolicy), ctxPrim(1, bytes({0x03, 0x08})), categories}), "000010",
         {msg(CE_CERT_CLASSLIST_SECRET)}},
        // Both the class list and the category set are optional (RFC 3281).
        {"policy only", seq({der::oid(kPolicy)}), "010000", {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)}},
        {"class list, no categories", seq({der::oid(kPolicy), ctxCons(1, der::bitString(0, {0x40}))}), "01000000",
         {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<Clearance> attribute = clearanceOf({c.value});
        ASSERT_EQ(attribute->clearances.count(), 1);
        const ClearanceSyntax& clearance = attribute->clearances[0];
        EXPECT_EQ(clearance.classList, c.classList);
        // The predicates must agree with the string: index 1 stands for unclassified and index 4
        // for secret. Each expected list has at least six characters, so both indexes are in
        // range.
        EXPECT_EQ(clearance.isUnclassified(), c.classList[1] == '1');
        EXPECT_EQ(clearance.isSecret(), c.classList[4] == '1');
        EXPECT_EQ(attributeLines(*attribute), clearanceLines(1, c.classes));
    }
}

TEST_F(ClearanceRoleTest, CategoriesAndSeveralClearances)
{
    const ByteBuffer value = der::utf8("vertraulich");
    // The first clearance has a category but no class list and so falls back to unclassified. The
    // second has six used bits of 0x10, "000100", whose index 3 is confidential, and an empty
    // category set.
    const std::unique_ptr<Clearance> attribute =
        clearanceOf({seq({der::oid(kPolicy), ctxCons(2, category("1.2.3", value))}),
                     seq({der::oid(kPolicy), ctxCons(1, der::bitString(2, {0x10})), ctxCons(2, {})})});
    ASSERT_EQ(attribute->clearances.count(), 2);
    const SecurityCategory& first = attribute->clearances[0].securityCategories[0];
    EXPECT_EQ(first.type.oid, "1 2 3");
    // The value is compared as a whole encoding, tag and length included, because a category's
    // value is kept undecoded.
    EXPECT_EQ(toHex(der::encodingOf(first.value)), toHex(value));

    std::vector<std::wstring> expected = clearanceLines(1, {msg(CE_CERT_CLASSLIST_UNCLASSIFIED)});
    // Category lines belong to their clearance: they follow its class texts and come before the
    // heading of clearance 2. The type 1.2.3 appears as its bare identifier, the value as a full
    // dump.
    expected = joinedLines(expected, {L"1. " + msg(CE_CERT_SECURITYCATEGORIE), msg(CE_CERT_TYPE), L"1 2 3",
                                      msg(CE_CERT_VALUE), fullDumpText(first.value)});
    expected = joinedLines(expected, clearanceLines(2, {msg(CE_CERT_CLASSLIST_CONFIDENTIAL)}));
    EXPECT_EQ(attributeLines(*attribute), expected);
}

// RFC 3281 tags the policy identifier [0], the class list [1] and the category type [0]
// implicitly; that form gives the same record as the explicitly tagged one.
TEST_F(ClearanceRoleTest, ImplicitFormReadsLikeTheExplicitOne)
{
    // An implicit tag replaces the universal tag, so only the content octets may go under it.
    // Cutting two octets works because both identifiers are short enough for a one-octet length.
    const ByteBuffer policyContent = contentOf(der::oid(kPolicy));
    const ByteBuffer typeContent = contentOf(der::oid("1.2.3"));
    const ByteBuffer value = ctxCons(1, der::utf8("x"));
    const std::unique_ptr<Clearance> explicitForm = clearanceOf({seq(
        {der::oid(kPolicy), ctxCons(1, der::bitString(3, {0x20})), ctxCons(2, category("1.2.3", value))})});
    // The primitive [1] holds the BIT STRING's content directly: 0x03 is the number of unused bits
    // and 0x20 the data. That leaves "00100", filled up to "001000", the same list as bitString(3,
    // {0x20}) gives inside a constructed [1].
    const std::unique_ptr<Clearance> implicitForm = clearanceOf({seq({ctxPrim(0, policyContent), ctxPrim(1, bytes({0x03, 0x20})),
                                                                      ctxCons(2, seq({ctxPrim(0, typeContent), value}))})});
    ASSERT_EQ(implicitForm->clearances.count(), 1);
    const ClearanceSyntax& a = explicitForm->clearances[0];
    const ClearanceSyntax& b = implicitForm->clearances[0];
    EXPECT_EQ(b.policyId.oid, a.policyId.oid);
    EXPECT_EQ(b.policyId.name, a.policyId.name);
    EXPECT_EQ(b.classList, "001000");
    EXPECT_EQ(b.classList, a.classList);
    ASSERT_EQ(b.securityCategories.count(), 1);
    EXPECT_EQ(b.securityCategories[0].type.oid, "1 2 3");
    // Equal display lines cover what the single checks above leave out, such as the category value
    // and the order of the lines.
    EXPECT_EQ(attributeLines(*implicitForm), attributeLines(*explicitForm));
}

// Failures take two ways out. An element of the wrong type makes expandAttribute return false and
// leaves a trace line; a missing required element leaves it as an exception.
TEST_F(ClearanceRoleTest, ClearanceFailures)
{
    // Supplies the ctx that the calls below pass on, so that their messages reach the captured
    // trace.
    CTX_SCOPE("ClearanceRoleTest");
    {
        SCOPED_TRACE("category type no OID");
        const auto attribute = attributeOf<Clearance>(der::attribute(
            kClearance, {seq({der::oid(kPolicy), ctxCons(2, {})}),
                         seq({der::oid(kPolicy), ctxCons(2, der::cat({category("1.2", der::null()),
                                                                      seq({der::integer({1}), der::null()})}))})}));
        EXPECT_FALSE(attribute->expandAttribute(ctx));
        // Clearance 1 was complete and stays. Clearance 2 is dropped as a whole, although its
        // first category was readable.
        EXPECT_EQ(attribute->clearances.count(), 1);
        const std::vector<std::string> lines = capture.lines();
        // Numbers in the trace count from 1. The second search starts at the first hit, so it also
        // checks the order: the category reports its failure before the clearance that holds it.
        const auto at = std::find(lines.begin(), lines.end(), "SecurityCategory 2 fehlerhaft");
        ASSERT_NE(at, lines.end());
        EXPECT_NE(std::find(at, lines.end(), "Clearance 2 fehlerhaft"), lines.end());
    }
    {
        SCOPED_TRACE("policy no OID, value no SEQUENCE");
        // The first value has an INTEGER where the policy identifier belongs; the second has the
        // right content in a SET instead of a SEQUENCE.
        for (const ByteBuffer& value : {seq({der::integer({1}), ctxCons(2, {})}), der::set({der::oid(kPolicy)})}) {
            const auto attribute = attributeOf<Clearance>(der::attribute(kClearance, {value}));
            EXPECT_FALSE(attribute->expandAttribute(ctx));
            EXPECT_TRUE(capture.hasLine("Clearance 1 fehlerhaft"));
        }
    }
    // A missing required element leaves expandAttribute for the attribute-certificate parser.
    const MessageCase thrown[] = {
        {"empty clearance", seq({}), "IndexExcepiton [0,0]"},
        {"category without value", seq({der::oid(kPolicy), ctxCons(2, seq({der::oid("1.2")}))}),
         "IndexExcepiton [1,1]"},
    };
    // The texts are compared exactly, spelling included. In the second case the category SEQUENCE
    // has only an element at index 0, and the message names [1,1].
    for (const MessageCase& c : thrown) {
        SCOPED_TRACE(c.label);
        const auto attribute = attributeOf<Clearance>(der::attribute(kClearance, {c.encoding}));
        EXPECT_EQ(thrownText([&] { attribute->expandAttribute(ctx); }), c.message);
    }
}

TEST_F(ClearanceRoleTest, Roles)
{
    // Context tag 6 is the URI choice of GeneralName, here used for both the authority and the
    // name.
    const ByteBuffer authority = der::ctxPrim(6, fromText("https://rollen.example.org"));
    const ByteBuffer name = der::ctxPrim(6, fromText("urn:rolle:pruefer"));
    // Three roles: authority [0] with name [1], name alone, and a SEQUENCE whose only element is
    // tagged [2]. The last one is no error; it yields a role with neither an authority nor a URI
    // name.
    const std::unique_ptr<Role> attribute = attributeOf<Role>(der::attribute(
        kRole, {seq({ctxCons(0, authority), ctxCons(1, name)}), seq({ctxCons(1, name)}), seq({ctxCons(2, name)})}));
    ASSERT_TRUE(attribute->expandAttribute(nullptr));
    ASSERT_EQ(attribute->roles.count(), 3);
    EXPECT_TRUE(attribute->roles[0].roleAuthorityPresent);
    EXPECT_FALSE(attribute->roles[1].roleAuthorityPresent);
    EXPECT_EQ(attribute->roles[1].roleName.uniformResourceIdentifier, "urn:rolle:pruefer");
    EXPECT_FALSE(attribute->roles[2].roleName.hasUniformResourceIdentifier);

    // The two headings keep the catalog keys' texts, which read the other way round.
    EXPECT_EQ(msg(CE_CERT_ROLE_AUTHORITY), L"Rollenname:");
    EXPECT_EQ(msg(CE_CERT_ROLE_NAME), L"Rollenobrigkeit:");
    std::vector<std::wstring> expected = joinedLines({L"1.:", msg(CE_CERT_ROLE_AUTHORITY)}, generalNameLines(authority));
    expected.push_back(msg(CE_CERT_ROLE_NAME));
    expected = joinedLines(expected, generalNameLines(name));
    // The authority heading appears only for a role that has an authority. The name heading is
    // there for role 3 too, with no name lines after it.
    expected = joinedLines(expected, {L"2.:", msg(CE_CERT_ROLE_NAME)});
    expected = joinedLines(expected, generalNameLines(name));
    expected = joinedLines(expected, {L"3.:", msg(CE_CERT_ROLE_NAME)});
    EXPECT_EQ(attributeLines(*attribute), expected);
}

TEST_F(ClearanceRoleTest, RoleFailures)
{
    CTX_SCOPE("ClearanceRoleTest");
    const ByteBuffer name = ctxCons(1, der::ctxPrim(6, fromText("urn:r")));
    // The second value puts context tag 9 into the authority; GeneralName's choices end at 8.
    for (const ByteBuffer& value : {der::set({name}), seq({ctxCons(0, ctxPrim(9, fromText("x"))), name})}) {
        // A good role stands first, so the bad value is number 2 in the trace and the count of 1
        // shows that the role already read is kept.
        const auto attribute = attributeOf<Role>(der::attribute(kRole, {seq({name}), value}));
        EXPECT_FALSE(attribute->expandAttribute(ctx));
        EXPECT_EQ(attribute->roles.count(), 1);
        EXPECT_TRUE(capture.hasLine("Fehler beim parsen von Attr 2"));
    }
    // The place of the unknown name kind decides the outcome: tag 9 in the authority made
    // expandAttribute return false above, while in the role name it throws.
    const MessageCase thrown[] = {
        {"authority without a name", seq({ctxCons(0, der::ctxPrim(6, fromText("urn:a")))}), "IndexExcepiton [1,1]"},
        {"name of no kind", seq({ctxCons(1, ctxPrim(9, fromText("x")))}), "!!! GeneralNames id Fehler"},
    };
    for (const MessageCase& c : thrown) {
        SCOPED_TRACE(c.label);
        const auto attribute = attributeOf<Role>(der::attribute(kRole, {c.encoding}));
        EXPECT_EQ(thrownText([&] { attribute->expandAttribute(ctx); }), c.message);
    }
}

} // namespace
