// Procuration and declaration of majority: the fields read from their values and their display
// lines.
#include "x509/extensions/DeclarationOfMajority.h"
#include "x509/extensions/Procuration.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using der::ctxCons;
using der::ctxPrim;
using der::extension;
using der::seq;

// A GeneralName of the form directoryName: the tag [4] around a complete sample name.
ByteBuffer person() { return ctxCons(4, der::sampleName()); }

std::vector<std::wstring> nameLines(const ByteBuffer& generalNames)
{
    // The expected name lines come from GeneralNames itself. The tests below thus check where
    // these lines stand in the output, and not how a directory name is written.
    GeneralNames names;
    names.init(der::parse(generalNames));
    std::vector<std::wstring> lines;
    names.getText(lines);
    return lines;
}

std::wstring line(int label) { return getCertMsg(label); }
// Label and value are joined by one blank, which stays at the end when the value is empty.
std::wstring line(int label, const std::wstring& value) { return getCertMsg(label) + L" " + value; }

std::vector<std::wstring> joined(std::vector<std::wstring> head, const std::vector<std::wstring>& tail)
{
    // `head` was passed by value, so it can be extended and returned without changing the caller's
    // vector.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Procuration decoded(std::initializer_list<ByteBuffer> elements)
{
    Procuration procuration;
    // EXPECT is used because the ASSERT macros need a function that returns void. A failure is
    // recorded, and the object is still returned to the caller.
    EXPECT_TRUE(procuration.init(der::parse(extension("1.3.36.8.3.2", der::tlv(0x30, der::cat(elements))))));
    return procuration;
}

class ProcurationTest : public testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The catalogue has to be loaded
    // before getCertMsg is asked for a label, both for the output and for the expected lines.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(ProcurationTest, CountryAndThirdPerson)
{
    // The [2] is left out, so the type of substitution must stay empty and produce no display
    // line.
    const Procuration procuration = decoded({ctxCons(1, der::printable("DE")), ctxCons(3, person())});
    EXPECT_EQ(procuration.country, "DE");
    EXPECT_EQ(procuration.typeOfSubstitution, "");
    // The [3] holds a [4] GeneralName directly. That makes it a third person; a SEQUENCE of names
    // in its place would start a certificate reference.
    EXPECT_TRUE(procuration.signingFor.isThirdPerson);
    ASSERT_EQ(procuration.signingFor.thirdPerson.names.size(), 1u);
    EXPECT_TRUE(procuration.signingFor.thirdPerson.names[0].hasDirectoryName);

    bool ok = false;
    // The vector starts with a line of its own to show that getText replaces the content and does
    // not append to it.
    std::vector<std::wstring> lines{L"old line"};
    procuration.getText(ok, lines);
    EXPECT_TRUE(ok);
    // The order is country, heading for signing-for, heading for the third person and then the
    // lines of the name.
    EXPECT_EQ(lines, joined({line(CE_IFC_PROCURATION_COUNTRY, L"DE"), line(CE_IFC_PROCURATION_SIGNINGFOR),
                             line(CE_IFC_PROCURATION_THIRDPERSON)},
                            nameLines(seq({person()}))));
}

// The country is the [1], the type of substitution the [2], whatever the length of their texts.
TEST_F(ProcurationTest, LeadingElementsByTheirTags)
{
    // `head` lists the lines expected before the signing-for heading, so its size is also the
    // index of that heading.
    struct Case {
        const char* label;
        Procuration procuration;
        std::string country;
        std::string typeOfSubstitution;
        std::vector<std::wstring> head;
    };
    // The procurations are decoded while this table is built, before a label is set by
    // SCOPED_TRACE, so a failure inside decoded() is reported without its row. "XY" would pass for
    // a country code by its length, yet it belongs to the type of substitution because of its [2].
    // The octets C3 BC are kept as UTF-8 in the field and appear as one wide character in the
    // display line.
    const Case cases[] = {
        {"two-character substitution", decoded({ctxCons(2, der::printable("XY")), ctxCons(3, person())}), "", "XY",
         {line(CE_IFC_PROCURATION_TOS, L"XY")}},
        {"substitution text", decoded({ctxCons(1, der::printable("DE")), ctxCons(2, der::utf8("Vollmacht f\xC3\xBCr")),
                                       ctxCons(3, person())}),
         "DE", "Vollmacht f\xC3\xBCr",
         {line(CE_IFC_PROCURATION_COUNTRY, L"DE"), line(CE_IFC_PROCURATION_TOS, L"Vollmacht f\u00fcr")}},
        {"signing-for alone", decoded({ctxCons(3, person())}), "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.procuration.country, c.country);
        EXPECT_EQ(c.procuration.typeOfSubstitution, c.typeOfSubstitution);
        bool ok = false;
        const std::vector<std::wstring> lines = displayLines(c.procuration, ok);
        // The output must be longer than `head`; otherwise the range below and the access at that
        // index would run past the end.
        ASSERT_GT(lines.size(), c.head.size());
        EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.begin() + c.head.size()), c.head);
        EXPECT_EQ(lines[c.head.size()], line(CE_IFC_PROCURATION_SIGNINGFOR));
    }
}

TEST_F(ProcurationTest, CertificateReference)
{
    const ByteBuffer issuer = seq({person()});
    // The [3] holds two elements side by side, the issuer names and the serial number, with no
    // SEQUENCE around them. The serial 12 34 is 0x12 × 256 + 0x34 = 4660, shown as decimal text.
    const Procuration procuration = decoded({ctxCons(3, der::cat({issuer, der::integer({0x12, 0x34})}))});
    EXPECT_FALSE(procuration.signingFor.isThirdPerson);
    // A reference must leave the third person empty, since both share the `signingFor` field and
    // the flag tells which one holds.
    EXPECT_TRUE(procuration.signingFor.thirdPerson.names.empty());
    EXPECT_EQ(procuration.signingFor.certRef.serialNumber, "4660");
    bool ok = false;
    const std::vector<std::wstring> lines = displayLines(procuration, ok);
    // The reference replaces the third-person heading with its own, followed by the issuer
    // heading, the issuer's name lines and the serial number.
    std::vector<std::wstring> expected = joined({line(CE_IFC_PROCURATION_SIGNINGFOR), line(CE_IFC_PROCURATION_CERTREF),
                                                 line(CE_IFC_PROCURATION_ISSUER)},
                                                nameLines(issuer));
    expected.push_back(line(CE_IFC_PROCURATION_SERNO, L"4660"));
    EXPECT_EQ(lines, expected);
}

TEST_F(ProcurationTest, Errors)
{
    const ByteBuffer names = seq({person()});
    // The messages are compared letter by letter, spelling included. "[1,1]" comes when the second
    // element is asked of a reference that has one, and "[0,0]" when the first is asked of an
    // empty [1]. 30 04 A3 announces four octets and has one. The BIT STRING claims 9 unused bits
    // where 7 is the most. 61 and 63 carry the numbers 1 and 3 in the APPLICATION class, so a
    // check of the number alone would accept them.
    const MessageCase cases[] = {
        {"no elements", seq({}), ""},
        {"not ASN.1", bytes({0x30, 0x04, 0xA3}), "Content Octets sind nicht ASN1"},
        {"no SEQUENCE", der::set({ctxCons(3, person())}), "Content Octets sind nicht ASN1"},
        {"reference of three elements", seq({ctxCons(3, der::cat({names, der::integer({1}), der::integer({2})}))}), ""},
        {"reference without serial", seq({ctxCons(3, names)}), "IndexExcepiton [1,1]"},
        {"leading element that does not decode", seq({ctxCons(2, der::tlv(0x03, bytes({0x09, 0x00}))), ctxCons(3, person())}),
         "decode err"},
        {"leading element without content", seq({ctxCons(1, {}), ctxCons(3, person())}), "IndexExcepiton [0,0]"},
        // Every field only in its own class, form and tag and in its order.
        {"country of another type", seq({ctxCons(1, der::utf8("DE")), ctxCons(3, person())}), "decode err"},
        {"country as a primitive [1]", seq({ctxPrim(1, fromText("DE")), ctxCons(3, person())}), ""},
        {"country as APPLICATION 1", seq({der::tlv(0x61, der::printable("DE")), ctxCons(3, person())}), ""},
        {"signing-for as APPLICATION 3", seq({der::tlv(0x63, person())}), ""},
        {"country after the type of substitution",
         seq({ctxCons(2, der::printable("Vollmacht")), ctxCons(1, der::printable("DE")), ctxCons(3, person())}), ""},
        {"an element after signing-for", seq({ctxCons(3, person()), ctxCons(1, der::printable("DE"))}), ""},
        {"reference serial of another type", seq({ctxCons(3, der::cat({names, der::octets(bytes({0x12}))}))}), ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        Procuration procuration;
        EXPECT_EQ(thrownText([&] { procuration.init(der::parse(extension("1.3.36.8.3.2", c.encoding))); }), c.message);
        // A refusal at a later element, such as the one after signing-for, must not leave the
        // object available although the elements before it were valid.
        EXPECT_FALSE(procuration.available);
    }
}

// The `has` flags tell which of the three alternatives was chosen; one of them is set in each row
// of the table below.
struct MajorityCase {
    const char* label;
    ByteBuffer value;
    std::vector<bool> has;  // not younger than, full age at country, date of birth
    std::vector<std::wstring> lines;
};

TEST_F(ProcurationTest, DeclarationOfMajorityChoices)
{
    // The value is a choice, so its tag decides how the content is read. In [0] the single octet
    // 18 is the number itself. In [1] the flag may be missing and then counts as TRUE: { DE }
    // gives the same first line as { TRUE, AT }, and an explicit FALSE gives the text for unset.
    // The date in [2] is shown as its characters, without conversion.
    const MajorityCase cases[] = {
        {"[0] 18", ctxPrim(0, bytes({18})), {true, false, false},
         {line(CE_IFC_DECLARATIONOFMAJORITY_NYT, L"18")}},
        {"[1] { DE }", ctxCons(1, der::printable("DE")), {false, true, false},
         {line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_FA, getCertMsg(CE_IFC_LIAB_SET)),
          line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_C, L"DE")}},
        {"[1] { FALSE, DE }", ctxCons(1, der::cat({der::boolean(false), der::printable("DE")})), {false, true, false},
         {line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_FA, getCertMsg(CE_IFC_UNSET)),
          line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_C, L"DE")}},
        {"[1] { TRUE, AT }", ctxCons(1, der::cat({der::boolean(true), der::printable("AT")})), {false, true, false},
         {line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_FA, getCertMsg(CE_IFC_LIAB_SET)),
          line(CE_IFC_DECLARATIONOFMAJORITY_FAAC_C, L"AT")}},
        {"[2] date", ctxPrim(2, fromText("19800101120000Z")), {false, false, true},
         {line(CE_IFC_DECLARATIONOFMAJORITY_DOB, L"19800101120000Z")}},
    };
    for (const MajorityCase& c : cases) {
        SCOPED_TRACE(c.label);
        DeclarationOfMajority majority;
        ASSERT_TRUE(majority.init(der::parse(extension("1.3.36.8.3.5", c.value))));
        EXPECT_TRUE(majority.available);
        // The extra parentheses are needed, as the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<bool>{majority.hasNotYoungerThan, majority.hasFullAgeAtCountry, majority.hasDateOfBirth}),
                  c.has);
        bool ok = false;
        const std::vector<std::wstring> lines = displayLines(majority, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(ProcurationTest, DeclarationOfMajorityErrors)
{
    const ByteBuffer de = der::printable("DE");
    // A universal INTEGER has tag number 2, the same as the date of birth [2]; 42 has number 2 in
    // the APPLICATION class and C0 number 0 in the private class. Class, form and number must
    // therefore match together. A wrong outer tag gives the message about the content octets,
    // while faults inside a [1] give the empty text.
    const MessageCase cases[] = {
        {"[1] of three elements", ctxCons(1, der::cat({der::boolean(true), de, de})), ""},
        {"[1] empty", ctxCons(1, {}), ""},
        // Each alternative only in its own class, form and tag: a universal INTEGER is no date of
        // birth, nor is any other value shown from a field of another type.
        {"[3]", ctxPrim(3, bytes({1})), "Content Octets sind nicht ASN1"},
        {"universal INTEGER", der::integer({0x49, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00}), "Content Octets sind nicht ASN1"},
        {"APPLICATION 2", der::tlv(0x42, fromText("19800101120000Z")), "Content Octets sind nicht ASN1"},
        {"private 0", der::tlv(0xC0, bytes({18})), "Content Octets sind nicht ASN1"},
        {"constructed [0]", ctxCons(0, der::integer({18})), "Content Octets sind nicht ASN1"},
        {"primitive [1]", ctxPrim(1, fromText("DE")), "Content Octets sind nicht ASN1"},
        {"[1] with a flag of another type", ctxCons(1, der::cat({der::integer({1}), de})), ""},
        {"[1] with a country of another type", ctxCons(1, der::utf8("DE")), ""},
        {"[1] with the country before the flag", ctxCons(1, der::cat({de, der::boolean(false)})), ""},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        DeclarationOfMajority majority;
        EXPECT_EQ(thrownText([&] { majority.init(der::parse(extension("1.3.36.8.3.5", c.encoding))); }), c.message);
        // The object is new in each round, so a row cannot pass on what an earlier one left
        // behind.
        EXPECT_FALSE(majority.available);
    }
}

} // namespace
