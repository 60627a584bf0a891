// The certificate object: subject, issuer and general-name labels, the e-mail address and its
// sources, the sign time, the issuer-and-serial nodes, and copies.
#include "catalogs/ManageLanguage.h"
#include "x509/cert/GeneralName.h"
#include "x509/cert/X509Certificate.h"

#include "support/CertificateDer.h"

#include "sim/certs/ExtensionBuilder.h"

#include <gtest/gtest.h>

namespace {

using simcerts::Bytes;
using simcerts::CertificateView;
using simcerts::NameBuilder;
using simcerts::StringType;
namespace der = simcerts::der;
namespace ext = simcerts::ext;
namespace gn = simcerts::gn;

// Loads the German message texts once for the whole suite, before its first test. The label test
// depends on them: its row with an unreadable commonName expects the text "(nicht lesbar)".
class X509CertificateTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and so do not compile
// in a function that returns one. If the parse fails, the failure is recorded with the fixture's
// name and the caller carries on with an unparsed certificate.
X509Certificate parsedFixture(const std::string& name)
{
    X509Certificate cert;
    EXPECT_TRUE(cert.parse(toBuffer(fixtureDer(name)), false)) << name;
    return cert;
}

// Each row puts one name in both roles, because subject and issuer choose their label differently
// once the wanted type is missing. For C, O and CN with type "2 5 4 7", the subject label is the
// commonName "Trust CA 1" and the issuer label the organization "Trust GmbH". A pseudonym serves
// only as a subject label; the issuer label stays empty.
TEST_F(X509CertificateTest, SubjectAndIssuerLabels)
{
    struct Row {
        const char* label;
        Bytes name;
        const char* type;
        std::string subject;   // getSubjectLabel on the name as subject
        std::wstring issuer;   // getIssuerLabel on the same name as issuer
    };
    // A value that cannot be read still counts as the first match: the row with the SET expects
    // the placeholder, not "Second" from the next commonName. The row with O and OU shows the two
    // orders side by side: the subject prefers the unit, the issuer the organization, although O
    // comes first in the name.
    const Row rows[] = {
        {"pseudonym, no commonName", NameBuilder().add("C", "DE").add("pseudonym", "Tester42").der(), "2 5 4 3",
         "Tester42", L""},
        {"O and CN, type lacking", NameBuilder().add("C", "DE").add("O", "Trust GmbH").add("CN", "Trust CA 1").der(),
         "2 5 4 7", "Trust CA 1", L"Trust GmbH"},
        {"type present", NameBuilder().add("C", "DE").add("O", "Trust GmbH").add("CN", "Trust CA 1").der(), "2 5 4 6",
         "DE", L"DE"},
        {"first commonName whose value is a SET", NameBuilder().addRaw("CN", der::set({})).add("CN", "Second").der(),
         "2 5 4 3", "(nicht lesbar)", L"(nicht lesbar)"},
        {"wide value", NameBuilder().add("CN", StringType::Bmp, "J\xC3\xBCrgen").der(), "2 5 4 3", "J\xC3\xBCrgen",
         L"J\u00FCrgen"},
        {"surname only", NameBuilder().add("SN", "Mustermann").der(), "2 5 4 3", "Mustermann", L"Mustermann"},
        {"organizational unit before organization", NameBuilder().add("O", "Org").add("OU", "Unit").der(), "2 5 4 3",
         "Unit", L"Org"},
        {"empty name", NameBuilder().der(), "2 5 4 3", "", L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        X509Certificate cert;
        // Only the two names are filled, so the labels have to work from them alone, without the
        // parse of a whole certificate.
        cert.tbs.subject.parse(toTree(row.name));
        cert.tbs.issuer.parse(toTree(row.name));
        EXPECT_EQ(cert.getSubjectLabel(row.type), row.subject);
        EXPECT_EQ(cert.getIssuerLabel(row.type), row.issuer);
        // The narrow label must equal the converted wide one, so both forms have to follow the
        // same order of choice.
        EXPECT_EQ(cert.getIssuerLabelA(row.type), wstring2string(row.issuer));
    }

    // A value text that is empty counts as no value.
    AttributTypeAndValue empty;
    empty.type.oid = "2 5 4 3";
    empty.values = {""};
    AttributTypeAndValue second = empty;
    // A value text begins with the name of its string type. The label is the part after it, here
    // "Second".
    second.values = {"PRINTABLE_STRING Second"};
    EXPECT_EQ(getLabelLocal({empty, second}, "2 5 4 3"), L"Second");
    EXPECT_EQ(getLabelLocalA({empty}, "2 5 4 3"), "");
}

// The rows fix three rules: names of other kinds are passed over, a directory name without a
// usable attribute (only C) lets the next one decide, and a surname ranks before an organization.
// A list with no directory name gives an empty label.
TEST_F(X509CertificateTest, GeneralNamesLabelIsTheFirstDirectoryNameThatGivesOne)
{
    const std::pair<Bytes, std::wstring> rows[] = {
        {gn::names({gn::rfc822Name("a@example.org"), gn::directoryName(NameBuilder().add("CN", "Holder").der())}),
         L"Holder"},
        {gn::names({gn::directoryName(NameBuilder().add("O", "Org").add("SN", "Surname").der())}), L"Surname"},
        {gn::names({gn::directoryName(NameBuilder().add("C", "DE").der()),
                    gn::directoryName(NameBuilder().add("OU", "Unit").der())}),
         L"Unit"},
        {gn::names({gn::dnsName("example.org")}), L""},
    };
    for (const auto& [list, label] : rows) {
        GeneralNames names;
        names.init(toTree(list));
        EXPECT_EQ(names.getLabel(), label) << der::toHex(list);
    }
}

TEST_F(X509CertificateTest, EmailAddressComesFromOneSourceOnly)
{
    simcerts::CertificateSpec germanWithoutMail = testCertificateSpec("German Without Mail");
    germanWithoutMail.subject = NameBuilder().add("CN", "German Without Mail").add("emailAddress", "s@example.org").der();
    germanWithoutMail.extensions = {ext::germanAltName({{"CN", "Erika Mustermann"}})};

    simcerts::CertificateSpec dnsOnly = testCertificateSpec("DNS Only");
    dnsOnly.subject = NameBuilder().add("CN", "DNS Only").add("emailAddress", "s@example.org").der();
    dnsOnly.extensions = {ext::subjectAltName({gn::dnsName("example.org")})};

    // Without an extension the subject is the source, so here its emailAddress is the expected
    // answer.
    simcerts::CertificateSpec subjectOnly = testCertificateSpec("Subject Only");
    subjectOnly.subject = NameBuilder().add("CN", "Subject Only").add("emailAddress", "a@example.org").der();

    // The alternative names' first mail name, of whichever form holds it.
    const auto withAltNames = [](const char* holder, const std::vector<Bytes>& names) {
        simcerts::CertificateSpec spec = testCertificateSpec(holder);
        spec.subject = NameBuilder().add("CN", holder).add("emailAddress", "s@example.org").der();
        spec.extensions = {ext::subjectAltName(names)};
        return signedByTestCa(spec);
    };
    const Bytes germanMail = ext::germanAltNameEntry("emailAddress", "anna@example.org");
    const Bytes germanHolder = ext::germanAltNameEntry("CN", "Anna Muster");
    // The address has a character outside ASCII, written as its two UTF-8 bytes, and must come
    // back byte for byte the same.
    const Bytes mailbox = gn::otherName("1.3.6.1.5.5.7.8.9", der::utf8String("j\xC3\xBCrgen@example.org"));
    // The German type with its address as IA5String: of unknown form, no mail name.
    const Bytes germanIa5 = gn::otherName("0.2.262.1.10.3.0", NameBuilder().add("emailAddress", "x@example.org").der());

    const std::tuple<const char*, Bytes, std::string> rows[] = {
        {"German alternative name", fixtureDer("san-german"), "erika.mustermann@example.org"},
        {"German alternative name without one", signedByTestCa(germanWithoutMail), ""},
        {"rfc822Name", fixtureDer("san-rfc822"), "erika@example.org"},
        {"alternative name without rfc822Name", signedByTestCa(dnsOnly), ""},
        {"subject IA5STRING value", signedByTestCa(subjectOnly), "a@example.org"},
        {"German emailAddress after a dNSName", withAltNames("Mixed", {gn::dnsName("example.org"), germanMail}),
         "anna@example.org"},
        {"rfc822Name before a German emailAddress",
         withAltNames("Mixed", {germanHolder, gn::rfc822Name("b@example.org"), germanMail}), "b@example.org"},
        {"German emailAddress before an rfc822Name", withAltNames("Mixed", {germanMail, gn::rfc822Name("b@example.org")}),
         "anna@example.org"},
        {"SmtpUTF8Mailbox", withAltNames("Mixed", {gn::dnsName("example.org"), mailbox}), "j\xC3\xBCrgen@example.org"},
        {"German type of unknown form before an rfc822Name",
         withAltNames("Mixed", {germanIa5, gn::rfc822Name("b@example.org")}), "b@example.org"},
        {"none", fixtureDer("ee"), ""},
    };
    for (const auto& [label, bytes, address] : rows) {
        SCOPED_TRACE(label);
        X509Certificate cert;
        // ASSERT_TRUE leaves the whole test, so the rows after a certificate that does not parse
        // are not run.
        ASSERT_TRUE(cert.parse(toBuffer(bytes), false));
        EXPECT_EQ(cert.getEmailAddress(), address);
    }
}

// The two dates of chain-ee differ, 20 May against 1 June 2005, so a mix-up of the flag's two
// meanings cannot pass. For ee the same request is expected to fall back to notBefore.
TEST_F(X509CertificateTest, SignTimeIsDateOfCertGenWhenAskedAndPresent)
{
    const X509Certificate chainEe = parsedFixture("chain-ee");
    EXPECT_EQ(chainEe.getCertSignTime(true), "20050520120000Z");
    EXPECT_EQ(chainEe.getCertSignTime(false), "20050601000000Z");
    const X509Certificate ee = parsedFixture("ee");
    EXPECT_EQ(ee.getCertSignTime(true), ee.tbs.validity.notBefore);
}

TEST_F(X509CertificateTest, IssuerAndSerialNodesInBothForms)
{
    const X509Certificate cert = parsedFixture("ee");
    // The expected issuer and serial come from the builder's own view of the fixture, not from the
    // certificate object under test.
    const CertificateView view(fixtureDer("ee"));
    const Bytes& issuer = view.issuer().bytes();
    const Bytes& serial = view.serial().bytes();

    ASN1Object plain;
    EXPECT_TRUE(cert.getIssuerAndSerial(plain, false));
    // The plain form is SEQUENCE { issuer, serial }, with both elements taken over exactly as
    // encoded in the certificate.
    EXPECT_EQ(encodingOf(plain), toBuffer(der::sequence({issuer, serial})));

    ASN1Object issuerSerial;
    EXPECT_TRUE(cert.getIssuerAndSerial(issuerSerial, true));
    // In this form the issuer is a GeneralNames list with a single directoryName, hence the
    // explicit tag [4] inside a SEQUENCE of its own, followed by the serial.
    EXPECT_EQ(encodingOf(issuerSerial), toBuffer(der::sequence({der::sequence({der::explicitTag(4, issuer)}), serial})));

    // The node is built anew, and an empty certificate gives one too.
    EXPECT_TRUE(cert.getIssuerAndSerial(issuerSerial, false));
    // The node still held the other form from the call before. Children left over from it would
    // make the two encodings differ.
    EXPECT_EQ(encodingOf(issuerSerial), encodingOf(plain));
    ASN1Object empty;
    EXPECT_TRUE(X509Certificate().getIssuerAndSerial(empty, true));
}

TEST_F(X509CertificateTest, CopiesAreParsedWithCachesAndStateAndOutliveTheSource)
{
    // Held by pointer so that the source can be destroyed before the copies are looked at.
    auto source = std::make_unique<X509Certificate>(parsedFixture("ee"));
    // Called for its effect on digestOid, which the loop below reads directly as a field. The next
    // two lines set state by hand so that the copies have something to carry over.
    source->getDigestOid();
    source->selfSignedState = 2;
    source->setQualifiedState(true);

    const X509Certificate copy(*source);
    // Starts as another parsed certificate, so the assignment has to replace existing content and
    // not just fill an empty object.
    X509Certificate assigned = parsedFixture("ca");
    assigned = *source;
    source.reset();

    // The cast gives both pointers the same type; the braced list could not be deduced from a
    // const and a non-const pointer.
    for (const X509Certificate* cert : {&copy, static_cast<const X509Certificate*>(&assigned)}) {
        EXPECT_TRUE(cert->parsed);
        EXPECT_EQ(cert->encoded, toBuffer(fixtureDer("ee")));
        // This is the OID of SHA-256, written with spaces between the numbers as elsewhere in
        // these tests.
        EXPECT_EQ(cert->digestOid, "2 16 840 1 101 3 4 2 1");
        EXPECT_EQ(cert->selfSignedState, 2);
        EXPECT_TRUE(cert->qualifiedState);
        EXPECT_EQ(encodingOf(cert->issuerNode), toBuffer(CertificateView(fixtureDer("ee")).issuer().bytes()));
        EXPECT_TRUE(cert->tbs.extensions.keyUsage != nullptr);
        EXPECT_EQ(cert->getSubjectLabel("2 5 4 3"), "Erika Mustermann");
    }
    // Sameness goes by content: a fixture of another name with the same bytes matches, while an
    // unparsed certificate does not match a parsed one.
    EXPECT_TRUE(copy.isSameCertificate(assigned));
    EXPECT_TRUE(copy.isSameCertificate(parsedFixture("ee-card")));  // a byte-identical copy
    EXPECT_FALSE(copy.isSameCertificate(parsedFixture("ca")));
    EXPECT_FALSE(copy.isSameCertificate(X509Certificate()));
}

} // namespace
