// Certificate policies: policies with their qualifiers, user notices and notice references, the
// signature-law conformance test, and how one bad qualifier drops the whole extension.
#include "x509/extensions/Extensions.h"

#include "catalogs/ManageLanguage.h"
#include "x509/extensions/support/ExtensionDer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using der::extension;
using der::seq;

// Decodes certificate policies at several levels: a single qualifier, a single user notice, the
// whole policies extension, and the extension inside an Extensions list. The lower levels pin down
// which encodings are accepted and with which message the others fail. The upper levels show what
// such a failure does to the certificate's policies: the error of one qualifier ends the decoding
// of the whole extension, and Extensions then lists it as unknown instead of failing itself.
const char* const CPS = "1.3.6.1.5.5.7.2.1";
const char* const NOTICE = "1.3.6.1.5.5.7.2.2";

// 0x1A is the universal tag of VisibleString.
ByteBuffer visible(const std::string& s) { return der::tlv(0x1A, fromText(s)); }
// BMPString holds two octets per character, high octet first, so "CA" becomes 1E 04 00 43 00 41.
// The high octet is fixed at 00, so the argument has to be plain ASCII; each octet of a UTF-8
// sequence would turn into a character of its own.
ByteBuffer bmp(const std::string& ascii)
{
    ByteBuffer units;
    for (char c : ascii)
        units.insert(units.size(), bytes({0x00, static_cast<unsigned char>(c)}));
    return der::tlv(0x1E, units);
}

// The value is not matched against the identifier, so tests can pair a known identifier with the
// wrong string type.
ByteBuffer qualifier(const char* dottedOid, const ByteBuffer& value) { return seq({der::oid(dottedOid), value}); }
// Joins the finished policies under one SEQUENCE tag (0x30). No policies give an empty SEQUENCE,
// which still decodes.
ByteBuffer policiesEntry(std::initializer_list<ByteBuffer> policies)
{
    return extension("2.5.29.32", der::tlv(0x30, der::cat(policies)));
}

class CertificatePoliciesTest : public testing::Test {
protected:
    // The catalogue is loaded into the ManageLanguage singleton, so one load before the first test
    // serves the whole suite.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

TEST_F(CertificatePoliciesTest, PoliciesAndQualifiersInOrder)
{
    CertificatePolicies policies;
    // The first policy has no qualifier list at all; the second has one with both known kinds of
    // qualifier.
    ASSERT_TRUE(policies.init(der::parse(policiesEntry(
        {seq({der::oid("1.3.36.8.1.1")}),
         seq({der::oid("2.5.29.32.0"), seq({qualifier(CPS, der::ia5("http://ca.example/cps")),
                                            qualifier(NOTICE, seq({der::utf8("Nur zum Test")}))})})}))));
    EXPECT_TRUE(policies.available);
    ASSERT_EQ(policies.policies.size(), 2u);

    const PolicyInformation& first = policies.policies[0];
    EXPECT_EQ(first.policyIdentifier.oid, "1 3 36 8 1 1");
    EXPECT_EQ(first.policyIdentifier.name, getOidName("1 3 36 8 1 1"));
    EXPECT_TRUE(first.policyQualifiers.empty());

    const PolicyInformation& second = policies.policies[1];
    EXPECT_EQ(second.policyIdentifier.oid, "2 5 29 32 0");
    ASSERT_EQ(second.policyQualifiers.size(), 2u);
    const PolicyQualifierInfo& cps = second.policyQualifiers[0];
    EXPECT_EQ(cps.policyQualifierId.oid, "1 3 6 1 5 5 7 2 1");
    EXPECT_EQ(cps.cPSuri, "http://ca.example/cps");
    // Each kind of qualifier fills only its own part: a CPS entry leaves the notice empty, and a
    // notice entry leaves cPSuri empty.
    EXPECT_TRUE(cps.userNotice.explicitText.empty());
    EXPECT_FALSE(cps.userNotice.noticeRef.available);
    const PolicyQualifierInfo& notice = second.policyQualifiers[1];
    EXPECT_EQ(notice.cPSuri, "");
    EXPECT_EQ(notice.userNotice.explicitText.wstr(), L"Nur zum Test");
}

// The entry is a complete extension, and conform is the answer expected from isSigGconform once it
// is decoded.
struct ConformCase {
    const char* label;
    ByteBuffer entry;
    bool conform;
};

TEST_F(CertificatePoliciesTest, SignatureLawConformance)
{
    // One occurrence of 1.3.36.8.1.1 is enough, in any position and even as the identifier of a
    // qualifier. The identifier has to match as a whole: 1.3.36.8.1.11 begins with the same text
    // and 1.3.36.8.1 is its parent arc, and neither counts.
    const ConformCase cases[] = {
        {"policy without qualifiers", policiesEntry({seq({der::oid("1.3.36.8.1.1")})}), true},
        {"after another policy",
         policiesEntry({seq({der::oid("1.2.3.4")}), seq({der::oid("1.3.36.8.1.1"), seq({})})}), true},
        {"qualifier identifier", policiesEntry({seq({der::oid("1.2.3.4"), seq({seq({der::oid("1.3.36.8.1.1")})})})}),
         true},
        {"other policies only", policiesEntry({seq({der::oid("1.3.36.8.1.11")}), seq({der::oid("1.3.36.8.1")})}),
         false},
        {"no policies", policiesEntry({}), false},
    };
    for (const ConformCase& c : cases) {
        SCOPED_TRACE(c.label);
        CertificatePolicies policies;
        ASSERT_TRUE(policies.init(der::parse(c.entry)));
        EXPECT_EQ(policies.isSigGconform(), c.conform);
    }
}

TEST_F(CertificatePoliciesTest, QualifierWithoutValueIsAcceptedWhateverItsIdentifier)
{
    // The identifier is neither of the two known ones. It passes only because no value follows;
    // with a value the same identifier is an error, as the next test shows.
    PolicyQualifierInfo info;
    ASSERT_TRUE(info.init(der::parse(seq({der::oid("1.3.6.1.5.5.7.2.3")}))));
    EXPECT_EQ(info.policyQualifierId.oid, "1 3 6 1 5 5 7 2 3");
}

TEST_F(CertificatePoliciesTest, QualifierErrors)
{
    // Each case breaks one thing. The SET, for instance, holds a valid identifier, so only its
    // outer tag can be the cause of the message.
    const MessageCase cases[] = {
        {"CPS as UTF8String", qualifier(CPS, der::utf8("http://ca.example/cps")), "IA5String für cPSuri erwartet"},
        {"unknown identifier with a value", qualifier("1.3.6.1.5.5.7.2.3", der::ia5("x")),
         "Wrong PolicyQualifierInfo object-identifier 1 3 6 1 5 5 7 2 3"},
        {"no SEQUENCE", der::set({der::oid(CPS)}), "Seq erwartet für PolicyQualifierInfo"},
        {"empty", seq({}), "Fehlerhafte Element Anzahl"},
        {"no identifier", seq({der::ia5("x")}), "OID erwartet für PolicyQualifierInfo"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(thrownText([&] { PolicyQualifierInfo().init(der::parse(c.encoding)); }), c.message);
    }
}

// One bad qualifier hides every policy: the extension is dropped and listed as unrecognised.
TEST_F(CertificatePoliciesTest, BadQualifierDropsTheExtension)
{
    const ByteBuffer entry = policiesEntry({seq({der::oid("1.3.36.8.1.1")}),
                                            seq({der::oid("1.2.3.4"), seq({qualifier(CPS, der::utf8("http://x"))})})});
    CertificatePolicies policies;
    // The caller sees the message of the policy level, not the one about the IA5String that the
    // qualifier itself raises.
    EXPECT_EQ(thrownText([&] { policies.init(der::parse(entry)); }), "Fehler bei PolicyInformation");
    EXPECT_TRUE(policies.policies.empty());
    EXPECT_FALSE(policies.available);

    Extensions extensions;
    // parse still returns true, so its result does not show that a known extension was dropped.
    // Code that uses certificatePolicies has to test the pointer for null first.
    ASSERT_TRUE(extensions.parse(nullptr, der::parse(seq({entry}))));
    EXPECT_EQ(extensions.certificatePolicies, nullptr);
    ASSERT_EQ(extensions.unknownExtensions.size(), 1u);
    EXPECT_EQ(extensions.unknownExtensions[0].oid.oid, "2 5 29 32");
}

// Notice numbers are expected as decimal texts. The available flag is that of the notice
// reference, not of the notice, so it is false for a notice that has only its explicit text.
struct NoticeCase {
    const char* label;
    ByteBuffer notice;
    std::string organization;
    std::vector<std::string> numbers;
    bool available;
    std::wstring explicitText;
};

TEST_F(CertificatePoliciesTest, UserNoticesAndNoticeReferences)
{
    // The INTEGER 01 00 gives the organisation "256". The literal for "Größe" is split before its
    // last letter because e is a hex digit and would otherwise be read as part of \x9F. A single
    // string among the numbers discards all of them, the valid 1 as well, and clears available,
    // yet the organisation "5" and the explicit text stay. Readers of a reference must therefore
    // check available and not rely on a filled organisation.
    const NoticeCase cases[] = {
        {"explicit VisibleString only", seq({visible("Hinweis")}), "", {}, false, L"Hinweis"},
        {"explicit UTF8String only", seq({der::utf8("Gr\xC3\xBC\xC3\x9F" "e")}), "", {}, false, L"Gr\u00fc\u00dfe"},
        {"INTEGER organisation", seq({seq({der::integer({0x01, 0x00}), seq({der::integer({1}), der::integer({2})})}),
                                      der::utf8("Text")}),
         "256", {"1", "2"}, true, L"Text"},
        {"UTF8String organisation", seq({seq({der::utf8("Beispiel CA"), seq({der::integer({7})})}), der::ia5("Text")}),
         "Beispiel CA", {"7"}, true, L"Text"},
        {"VisibleString organisation", seq({seq({visible("CA"), seq({})}), visible("Text")}), "CA", {}, true, L"Text"},
        {"BMPString organisation, reference alone", seq({seq({bmp("CA"), seq({der::integer({3})})})}), "CA", {"3"},
         true, L""},
        {"number that is a string", seq({seq({der::integer({5}), seq({der::integer({1}), der::ia5("zwei")})}),
                                          der::utf8("Text")}),
         "5", {}, false, L"Text"},
        {"empty", seq({}), "", {}, false, L""},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.label);
        UserNotice notice;
        // Decoding succeeds in every case, including the empty notice and the reference with a bad
        // number.
        ASSERT_TRUE(notice.init(der::parse(c.notice)));
        EXPECT_EQ(notice.noticeRef.organization, c.organization);
        EXPECT_EQ(notice.noticeRef.noticeNumbers, c.numbers);
        EXPECT_EQ(notice.noticeRef.available, c.available);
        EXPECT_EQ(notice.explicitText.wstr(), c.explicitText);
    }
}

TEST_F(CertificatePoliciesTest, UserNoticeErrors)
{
    // A valid number list, reused so that the part under test is the only wrong one. Unlike a bad
    // entry within the list, a wrong structure or organisation type throws and ends the decoding
    // of the notice.
    const ByteBuffer numbers = seq({der::integer({1})});
    const MessageCase cases[] = {
        {"three elements", seq({seq({der::integer({1}), numbers}), der::utf8("a"), der::utf8("b")}),
         "Zu viele Elemente in Seq"},
        {"no SEQUENCE", der::utf8("Text"), "Seq erwartet für UserNotice"},
        {"PrintableString organisation", seq({seq({der::printable("CA"), numbers}), der::utf8("Text")}),
         "Int erwartet für NoticeReference.org"},
        {"numbers no SEQUENCE", seq({seq({der::integer({1}), der::integer({1})}), der::utf8("Text")}),
         "Seq erwartet für NoticeReference.noteNums"},
        {"reference of three elements", seq({seq({der::integer({1}), numbers, numbers}), der::utf8("Text")}),
         "Zu viele Elemente in Seq"},
        {"reference no SEQUENCE", seq({der::integer({1}), der::utf8("Text")}), "Seq erwartet für NoticeReference"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(thrownText([&] { UserNotice().init(der::parse(c.encoding)); }), c.message);
    }
}

// RFC 5280 gives the organisation as text: such a notice with its explicit text keeps the
// policies of the certificate.
TEST_F(CertificatePoliciesTest, TextOrganisationKeepsTheExtension)
{
    // The organisation is an IA5String here, a type that the table of accepted notices does not
    // use for it.
    const ByteBuffer notice = seq({seq({der::ia5("Beispiel CA"), seq({der::integer({1})})}), der::utf8("Hinweis")});
    Extensions extensions;
    ASSERT_TRUE(extensions.parse(
        nullptr, der::parse(seq({policiesEntry({seq({der::oid("1.3.36.8.1.1"), seq({qualifier(NOTICE, notice)})})})}))));
    // Fatal on purpose, since the lines below dereference the pointer.
    ASSERT_NE(extensions.certificatePolicies, nullptr);
    EXPECT_TRUE(extensions.unknownExtensions.empty());
    EXPECT_TRUE(extensions.certificatePolicies->isSigGconform());
    // at() throws when a policy or qualifier is absent, so the test fails there instead of reading
    // past the end of a list.
    const UserNotice& read = extensions.certificatePolicies->policies.at(0).policyQualifiers.at(0).userNotice;
    EXPECT_EQ(read.noticeRef.organization, "Beispiel CA");
    EXPECT_EQ(read.explicitText.wstr(), L"Hinweis");
}

} // namespace
