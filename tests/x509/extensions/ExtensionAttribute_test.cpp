// The attributes whose values are extension values: restriction, additional information,
// procuration, declaration of majority and admission, each value decoded by its extension class.
#include "x509/extensions/ExtensionAttribute.h"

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

std::wstring msg(int key) { return getCertMsg(key); }

// Builds and expands the attribute with the same caller context, null by default. Success is only
// an EXPECT, so the tests assert the number of values before indexing into them.
template <class A>
std::unique_ptr<A> expanded(const std::string& dottedType, std::initializer_list<ByteBuffer> values,
                            TraceContext* caller = nullptr)
{
    std::unique_ptr<A> attribute = attributeOf<A>(der::attribute(dottedType, values), caller);
    EXPECT_TRUE(attribute->expandExtensionAttribute(caller));
    return attribute;
}

// Starts ok at false, so the check passes only if getText sets it. The lines come from a single
// value, to be compared with those of the whole attribute.
template <class Value>
std::vector<std::wstring> valueLines(const Value& value)
{
    bool ok = false;
    std::vector<std::wstring> lines;
    value.getText(ok, lines);
    EXPECT_TRUE(ok);
    return lines;
}

// capture writes its trace below dir and is therefore declared after it, so that it is also
// destroyed first.
class ExtensionAttributeTest : public GermanCatalogTest {
protected:
    ScratchDir dir;
    TraceCapture capture{dir / "trace.txt"};
};

TEST_F(ExtensionAttributeTest, RestrictionValuesInOrder)
{
    const auto attribute =
        expanded<RestrictionAttribute>("1.3.36.8.3.8", {der::utf8("nur f\xC3\xBCr Tests"), der::printable("B")});
    const std::vector<const Restriction*> values = attribute->values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0]->available);
    // The stored text keeps the string type in front, "PRINTABLE_STRING B", while the display line
    // shows just "B".
    EXPECT_EQ(values[1]->restriction, "PRINTABLE_STRING B");
    // The values come from an attribute's SET, not from an extension entry, so there is no
    // identifier to read although the value counts as available.
    EXPECT_TRUE(values[0]->extnID.oid.empty());
    EXPECT_EQ(attributeLines(*attribute), (std::vector<std::wstring>{L"nur f\u00fcr Tests", L"B"}));
    UniString text;
    EXPECT_TRUE(attribute->getDisplayText(text));
    // The display text joins the lines with a blank after each, the last one included.
    EXPECT_EQ(text.wstr(), L"nur f\u00fcr Tests B ");
}

TEST_F(ExtensionAttributeTest, DeclarationOfMajorityAndProcuration)
{
    // The single octet 18 under [0] is the age; it shows up as the number behind the catalog text.
    const auto majority = expanded<DeclarationOfMajorityAttribute>("1.3.36.8.3.5", {ctxPrim(0, bytes({18}))});
    ASSERT_EQ(majority->values().size(), 1u);
    EXPECT_TRUE(majority->values()[0]->hasNotYoungerThan);
    EXPECT_EQ(attributeLines(*majority),
              (std::vector<std::wstring>{msg(CE_IFC_DECLARATIONOFMAJORITY_NYT) + L" 18"}));

    // Procuration's getText starts afresh, so the attribute shows its last value only.
    const ByteBuffer person = ctxCons(3, ctxCons(4, der::sampleName()));
    const auto procuration = expanded<ProcurationAttribute>(
        "1.3.36.8.3.2", {seq({ctxCons(1, der::printable("DE")), person}), seq({ctxCons(1, der::printable("AT")), person})});
    const std::vector<const Procuration*> values = procuration->values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->country, "DE");
    EXPECT_EQ(values[1]->country, "AT");
    EXPECT_EQ(attributeLines(*procuration), valueLines(*values[1]));
    EXPECT_EQ(attributeLines(*procuration)[0], msg(CE_IFC_PROCURATION_COUNTRY) + L" AT");
}

// A value that fails makes expandExtensionAttribute return false and leaves the reason in the
// trace; nothing is thrown to the caller. Values read before it remain.
TEST_F(ExtensionAttributeTest, RejectedValueEndsTheReading)
{
    CTX_SCOPE("ExtensionAttributeTest");
    {
        SCOPED_TRACE("additional information");
        const auto attribute = attributeOf<AdditionalInformationAttribute>(
            der::attribute("1.3.36.8.3.15", {der::utf8("eins"), der::utf8("zwei"), der::utf8("drei")}));
        // Each value is handed on as its octets stand; length octets that claim more than the
        // value holds make octets that do not parse on their own.
        (*attribute->node[0])[1]->lengthOctets = bytes({0x05});
        EXPECT_FALSE(attribute->expandExtensionAttribute(ctx));
        // "zwei" has four content octets but now claims five. Reading stops there: "eins" is kept,
        // and "drei" is not read although it is well-formed.
        ASSERT_EQ(attribute->values().size(), 1u);
        EXPECT_EQ(attribute->values()[0]->information.wstr(), L"eins");
        EXPECT_TRUE(capture.hasLine("Exception Content Octets sind nicht ASN1"));
    }
    {
        SCOPED_TRACE("admission of three elements");
        // An admission holds an optional authority and the contents, so a second name in front of
        // the contents is one element too many.
        const auto attribute = attributeOf<AdmissionAttribute>(
            der::attribute("1.3.36.8.3.3", {seq({ctxPrim(6, fromText("a")), ctxPrim(6, fromText("b")), seq({})})}));
        EXPECT_FALSE(attribute->expandExtensionAttribute(ctx));
        EXPECT_TRUE(attribute->values().empty());
        EXPECT_TRUE(capture.hasLine("Exception "));
    }
    {
        SCOPED_TRACE("no value SET");
        // Built by hand, because the SEQUENCE has only the type and no SET of values. init accepts
        // that; the lack shows up when the values are expanded.
        RestrictionAttribute attribute;
        ASSERT_TRUE(attribute.init(ctx, der::parse(seq({der::oid("1.3.36.8.3.8")}))));
        EXPECT_FALSE(attribute.expandExtensionAttribute(ctx));
        EXPECT_TRUE(capture.hasLine("Exception IndexExcepiton [0,0]"));
    }
    // The closing line belongs to a successful expansion, so none of the three failures above may
    // have written it.
    EXPECT_FALSE(capture.hasLine("expand finished"));
}

TEST_F(ExtensionAttributeTest, AdmissionValues)
{
    // From the outside in: the admission, its list of contents, one entry, that entry's profession
    // list, one profession, its list of items, and the item text. Removing one level would shift
    // the meaning of all levels below it.
    const ByteBuffer first = seq({seq({seq({seq({seq({seq({der::printable("Arzt")})})})})})});
    // The authority, a directory name under [4], comes before the contents, which are empty here.
    const ByteBuffer second = seq({ctxCons(4, der::sampleName()), seq({})});
    const auto attribute = expanded<AdmissionAttribute>("1.3.36.8.3.3", {first, second});
    const std::vector<const Admission*> values = attribute->values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->contentsOfAdmissions.size(), 1u);
    EXPECT_TRUE(values[1]->admissionAuthority.hasDirectoryName);
    // Unlike procurations, admissions add to the lines already there, so the attribute shows both
    // values one after the other.
    EXPECT_EQ(attributeLines(*attribute), joinedLines(valueLines(*values[0]), valueLines(*values[1])));
    EXPECT_EQ(attributeLines(*attribute)[2], msg(CE_IFC_ADMISSION_ITEM) + L" Arzt ");
}

// The banner and the numbered lines go to the caller's scope only when it is traced.
TEST_F(ExtensionAttributeTest, TraceBanner)
{
    {
        CTX_SCOPE("ExtensionAttributeTest");
        // Two values make the numbering visible: the trace prefixes each line with its index from
        // 0, "0/" for 18 and "1/" for 21.
        expanded<DeclarationOfMajorityAttribute>("1.3.36.8.3.5", {ctxPrim(0, bytes({18})), ctxPrim(0, bytes({21}))},
                                                 ctx);
        expanded<RestrictionAttribute>("1.3.36.8.3.8", {der::utf8("x")}, ctx);
    }
    const std::vector<std::string> lines = capture.lines();
    const std::string nyt = wstring2string(msg(CE_IFC_DECLARATIONOFMAJORITY_NYT));
    const std::vector<std::string> expected{"expand finished", "**** DeclarationOfMajority Atribute****",
                                            "0/" + nyt + " 18", "1/" + nyt + " 21"};
    // Each search goes on from the last hit, which checks the order. The hit itself is searched
    // again, which is harmless only because the expected lines differ from one another.
    auto at = lines.begin();
    for (const std::string& line : expected) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line;  // in this order, other scopes' lines between them
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "**** Restriction Atribute ****"), lines.end());

    // The second capture gets a directory of its own, so its file does not collide with the
    // fixture's trace.
    ScratchDir other;
    {
        // The filter string excludes just this test's scope and leaves the others on.
        TraceCapture untraced(other / "trace.txt", "nohdr all -ExtensionAttributeTest");
        CTX_SCOPE("ExtensionAttributeTest");
        expanded<AdmissionAttribute>("1.3.36.8.3.3", {seq({seq({})})}, ctx);
        expanded<DeclarationOfMajorityAttribute>("1.3.36.8.3.5", {ctxPrim(0, bytes({18}))}, ctx);
        const std::string text = untraced.text();
        // The decoder's own output must still be there. Without this check the two absences below
        // would also hold for an empty trace.
        EXPECT_NE(text.find("DeclarationOfMajority:\r\n"), std::string::npos);
        EXPECT_EQ(text.find("Atribute"), std::string::npos);
        EXPECT_EQ(text.find("expand finished"), std::string::npos);
    }
}

} // namespace
