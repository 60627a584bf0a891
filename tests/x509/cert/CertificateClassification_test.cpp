// The yes/no judgements on a parsed certificate: qualified (signature-law rules, the 2003
// cut-off, the Spanish rule), German issuer, the regulator's roots by fingerprint and by
// organisation, TC TrustCenter issuers and the Datev padding certificate. The clock is fixed.
#include "catalogs/ManageLanguage.h"
#include "x509/cert/X509Certificate.h"

#include "support/CertificateDer.h"
#include "support/FixedClock.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

#include "sim/certs/ExtensionBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using simcerts::Bytes;
using simcerts::CertTime;
using simcerts::NameBuilder;
using simcerts::StringType;
namespace ext = simcerts::ext;

// Builds certificates with chosen names, dates, serials and extensions, parses them and compares
// the judgements of X509Certificate with a table of expected answers. Rows mostly start from
// testCertificateSpec, change the fields under test and go through parsedSpec; ready-made
// certificates come through parsedFixture. Two things are shared: the fixed clock, which stands in
// for an unreadable sign time, and the static list of added regulator fingerprints, which has to
// be emptied after each test. The constant is UTF-8, with C3 B6 for the o umlaut and C3 BC for the
// u umlaut.
const std::string REGTP_LONG = "Regulierungsbeh\xC3\xB6rde f\xC3\xBCr Telekommunikation und Post";

class CertificateClassification : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    // Added fingerprints belong to the class, not to one certificate. Clearing them here also
    // covers a test that an ASSERT ends early; otherwise later tests would search a longer list.
    void TearDown() override { X509Certificate::clearRegTPTestFingerprints(); }

    FixedClock clock{FixedClock::fromUtc(2026, 3, 15, 12, 0, 0)};
};

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed parse
// the caller still gets the certificate, and the failure names the fixture. The false argument
// keeps the certificate out of the store registration.
X509Certificate parsedFixture(const std::string& name)
{
    X509Certificate cert;
    EXPECT_TRUE(cert.parse(toBuffer(fixtureDer(name)), false)) << name;
    return cert;
}

// Encodes the spec, has the test CA sign it and parses the result, again without registration. The
// issuer name in the spec may be anything, since parsing is all that is asked for here.
X509Certificate parsedSpec(const simcerts::CertificateSpec& spec)
{
    X509Certificate cert;
    EXPECT_TRUE(cert.parse(toBuffer(signedByTestCa(spec)), false));
    return cert;
}

TEST_F(CertificateClassification, QualifiedBySignatureLawAndTheCutOff)
{
    enum Qc { NO_QC, QC_WITHOUT_COMPLIANCE, QC_WITH_COMPLIANCE };
    // An empty dateOfCertGen leaves the extension out, so that notBefore decides; a given text is
    // encoded as it stands, readable or not.
    struct Row {
        const char* label;
        const char* notBefore;
        std::optional<const char*> dateOfCertGen;
        Qc qc;
        bool sigGPolicy;
        bool qualified;
    };
    // The cut-off itself still counts: 2003-12-31 23:59:59 qualifies and 2004-01-01 00:00:00 does
    // not. This matters only for a QC statement without compliance; compliance or the SigG policy
    // qualifies after it too. In the last row both the notBefore and the date a reader would see
    // in the text lie before the cut-off, so the expected false shows that neither is used.
    const Row rows[] = {
        {"QC without compliance, signed at the cut-off", "031231235959Z", {}, QC_WITHOUT_COMPLIANCE, false, true},
        {"QC without compliance, one second later", "040101000000Z", {}, QC_WITHOUT_COMPLIANCE, false, false},
        {"QC with compliance at the cut-off", "031231235959Z", {}, QC_WITH_COMPLIANCE, false, true},
        {"QC with compliance one second later", "040101000000Z", {}, QC_WITH_COMPLIANCE, false, true},
        {"no QC statement before the cut-off", "030601000000Z", {}, NO_QC, false, false},
        {"SigG policy alone", "050101000000Z", {}, NO_QC, true, true},
        {"DateOfCertGen before the cut-off wins over a later notBefore", "040201000000Z", "20031215120000Z",
         QC_WITHOUT_COMPLIANCE, false, true},
        {"DateOfCertGen after the cut-off wins over an earlier notBefore", "031101000000Z", "20040115120000Z",
         QC_WITHOUT_COMPLIANCE, false, false},
        // The clock stands in 2026: an unreadable sign time is after the cut-off.
        {"unreadable DateOfCertGen counts as now", "030601000000Z", "2003-12-15 12:00", QC_WITHOUT_COMPLIANCE, false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        simcerts::CertificateSpec spec = testCertificateSpec("Qualification");
        spec.notBefore = CertTime::utc(row.notBefore);
        // kQcSscd serves as a statement that is present but does not claim compliance, so the QC
        // extension exists in both cases and only its content differs.
        if (row.qc != NO_QC)
            spec.extensions.push_back(ext::qcStatements(
                {ext::qcStatement(row.qc == QC_WITH_COMPLIANCE ? ext::kQcCompliance : ext::kQcSscd)}));
        if (row.sigGPolicy)
            spec.extensions.push_back(ext::certificatePolicies({ext::kSigGPolicy}));
        if (row.dateOfCertGen)
            spec.extensions.push_back(ext::dateOfCertGen(*row.dateOfCertGen));
        const X509Certificate cert = parsedSpec(spec);
        // Makes sure the extension was read, even with an unreadable date. Without this, a dropped
        // extension would let notBefore decide and the row would test something else.
        if (row.dateOfCertGen) {
            ASSERT_TRUE(cert.tbs.extensions.dateOfCertGen);
        }
        EXPECT_EQ(cert.isQualified(), row.qualified);
    }

    // The unreadable sign time really is the clock's time: before the cut-off it qualifies.
    simcerts::CertificateSpec spec = testCertificateSpec("Unreadable Sign Time");
    // Assigning the list instead of appending leaves just these two extensions, so no policy or
    // compliance statement can qualify the certificate.
    spec.extensions = {ext::qcStatements({ext::qcStatement(ext::kQcSscd)}), ext::dateOfCertGen("2003-12-15 12:00")};
    const X509Certificate cert = parsedSpec(spec);
    // Takes over from the fixture's clock of 2026 for the rest of the test. The certificate is
    // parsed before this line, so the answer follows the clock at the time of the isQualified
    // call.
    FixedClock in2003(FixedClock::fromUtc(2003, 6, 1, 0, 0, 0));
    EXPECT_TRUE(cert.isQualified());
}

TEST_F(CertificateClassification, QualifiedStateAndFixtures)
{
    // The certificate is not const here, because setQualifiedState changes it: a state set by hand
    // overrides the negative judgement without a new parse.
    X509Certificate ee = parsedFixture("ee");
    EXPECT_FALSE(ee.isQualified());
    ee.setQualifiedState(true);
    EXPECT_TRUE(ee.isQualified());

    const std::pair<const char*, bool> fixtures[] = {
        {"regtp-root-t61", true},   // SigG policy
        {"regtp-root-utf8", true},  // QcCompliance
        {"qc-cutoff-at", true},     {"qc-cutoff-after", false},
        {"qc-certgen-before-cutoff", true},
        {"es-qualified", true},     {"es-lowercase-country", false},
    };
    // Every fixture is parsed afresh, so no state set by hand can carry over from one to the next.
    for (const auto& [name, qualified] : fixtures)
        EXPECT_EQ(parsedFixture(name).isQualified(), qualified) << name;
}

TEST_F(CertificateClassification, SpanishRule)
{
    struct Row {
        const char* label;
        Bytes subject;
        bool qualified;
    };
    // Gives the part of the subject that all rows share. The row then adds its descriptions after
    // it, and their order matters for the last row.
    const auto es = [](const char* country) {
        return NameBuilder().add("C", StringType::Printable, country).add("O", "Palvorin Prueba");
    };
    // The country must be exactly "ES", while the description is compared without regard to case
    // and must begin with the phrase. "Certificate, qualified" holds both words but starts
    // differently. In the last row "Firma" comes first, and the matching second description is not
    // looked at.
    const Row rows[] = {
        {"C ES, description in mixed case", es("ES").add("description", "qualified CERTIFICATE: test").der(), true},
        {"C ES, description as UTF8String", es("ES").add("description", StringType::Utf8, "Qualified certificate \xC3\xA9").der(),
         true},
        {"C es in lower case", es("es").add("description", "qualified CERTIFICATE: test").der(), false},
        {"description not at the start", es("ES").add("description", "Certificate, qualified").der(), false},
        {"no description", es("ES").der(), false},
        {"other country", es("DE").add("description", "qualified certificate").der(), false},
        {"only the first description counts",
         es("ES").add("description", "Firma").add("description", "qualified certificate").der(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The common name given here never reaches the certificate, as the whole subject is
        // replaced by the row's.
        simcerts::CertificateSpec spec = testCertificateSpec("unused");
        spec.subject = row.subject;
        EXPECT_EQ(parsedSpec(spec).isQualified(), row.qualified);
    }
}

TEST_F(CertificateClassification, GermanByTheIssuersCountryOnly)
{
    struct Row {
        const char* label;
        Bytes issuer;
        Bytes subject;
        bool german;
    };
    // Issuer and subject countries differ in the first two rows, so reading the wrong name would
    // turn both answers round. The comparison is case-sensitive, and the last row puts "DE" in O
    // and CN to show that only the country attribute counts.
    const Row rows[] = {
        {"issuer DE, subject AT", NameBuilder().add("C", "DE").add("CN", "CA").der(),
         NameBuilder().add("C", "AT").add("CN", "EE").der(), true},
        {"issuer AT, subject DE", NameBuilder().add("C", "AT").add("CN", "CA").der(),
         NameBuilder().add("C", "DE").add("CN", "EE").der(), false},
        {"issuer de", NameBuilder().add("C", "de").add("CN", "CA").der(), NameBuilder().add("C", "DE").der(), false},
        {"issuer without country", NameBuilder().add("O", "DE").add("CN", "DE").der(), NameBuilder().add("C", "DE").der(),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        simcerts::CertificateSpec spec = testCertificateSpec("unused");
        spec.issuer = row.issuer;
        spec.subject = row.subject;
        EXPECT_EQ(parsedSpec(spec).isGerman(), row.german);
    }
}

TEST_F(CertificateClassification, FingerprintsMatchTheManifestAndOpenssl)
{
    // Counts the certificates really compared. Parse failures are skipped silently in the loop, so
    // without the lower bound after it a parser that refused everything would pass.
    int checked = 0;
    for (const simcerts::Fixture& fixture : simcerts::FixtureSet::generated().fixtures()) {
        // Every certificate the parser takes (it refuses some key forms as a whole).
        X509Certificate cert;
        // The kind is tested first, so fixtures that are no certificates are never given to the
        // parser.
        if (fixture["kind"] != "certificate" || !cert.parse(toBuffer(fixtureDer(fixture.name)), false))
            continue;
        SCOPED_TRACE(fixture.name);
        UniString whole;
        UniString body;
        cert.getFingerprints(whole, body);
        EXPECT_EQ(whole.getAnsiString(), fixture["sha1"]);
        EXPECT_EQ(body.getAnsiString(), fixture["bodySha1"]);
        // A SHA-1 value has 20 octets: 40 hex digits and 19 blanks between the pairs make 59
        // characters.
        EXPECT_EQ(whole.length(), 59);
        ++checked;
    }
    EXPECT_GT(checked, 50);

    // A second check that does not rest on the manifest: openssl reads the same DER file and
    // computes the digest of the whole certificate. The body fingerprint has no counterpart in
    // this output.
    for (const char* name : {"ee", "regtp-root-t61"}) {
        SCOPED_TRACE(name);
        const RunResult r = runProgram({"openssl", "x509", "-inform", "DER", "-in",
                                        simcerts::FixtureSet::generated().path(name), "-noout", "-fingerprint", "-sha1"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string marker = "Fingerprint=";
        // Searching for the marker makes the test independent of the text that openssl writes
        // before it.
        const std::size_t at = r.output.find(marker);
        ASSERT_NE(at, std::string::npos) << r.output;
        // Colons take the place of the blanks, so the length is again 59. After the replacement
        // the texts must agree exactly, upper-case hex digits included.
        std::string expected = r.output.substr(at + marker.size(), 59);
        std::replace(expected.begin(), expected.end(), ':', ' ');
        UniString whole;
        UniString body;
        parsedFixture(name).getFingerprints(whole, body);
        EXPECT_EQ(whole.getAnsiString(), expected);
    }
}

// The list has two groups: some entries are compared with the fingerprint of the whole
// certificate, others with that of the body. Entry 1 stands for the first group and entry 19 for
// the second; each is tried in its own place and in the other's.
TEST_F(CertificateClassification, RegulatorFingerprintsByGroup)
{
    const std::string entry1 = RegulatorFingerprintList::entry(1);
    std::string entry19 = RegulatorFingerprintList::entry(19);
    // Upper case here makes the match depend on the lower-casing that isRegTPFingerprint applies
    // to its arguments.
    std::transform(entry19.begin(), entry19.end(), entry19.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_NE(entry19, RegulatorFingerprintList::entry(19));  // stored in lower case, given in upper case
    const std::string other = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 11 22 33";

    ScratchDir dir;
    // Must exist before the first search, since the trace lines of all rows are read together
    // after the loop.
    TraceCapture trace(dir / "trace.txt");
    struct Row {
        std::string certificate;
        std::string body;
        bool found;
        const char* traced;
    };
    const Row rows[] = {
        {entry1, other, true, "Found: 1"},
        {other, entry19, true, "Found: 19"},
        {other, entry1, false, nullptr},    // a certificate entry as body fingerprint
        {entry19, other, false, nullptr},   // a body entry as certificate fingerprint
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.certificate + " / " + row.body);
        // Fresh objects for each row, because isRegTPFingerprint changes the texts it is given.
        UniString certificate(row.certificate);
        UniString body(row.body);
        EXPECT_EQ(X509Certificate::isRegTPFingerprint(certificate, body), row.found);
        // Both texts come back lower-cased.
        UniString lower(row.certificate);
        lower.toLower();
        EXPECT_EQ(certificate, lower);
        lower = row.body;
        lower.toLower();
        EXPECT_EQ(body, lower);
    }
    const std::string text = trace.text();
    // The capitals in `other` are expected unchanged, so the search line has to be traced before
    // the arguments are lower-cased.
    EXPECT_NE(text.find("Fingerprint (Search in 35 Fingerprints): " + entry1 + " " + other), std::string::npos);
    // The line break belongs to the searched text: without it "Found: 1" would also be found in
    // "Found: 19".
    EXPECT_NE(text.find("Found: 1\n"), std::string::npos);
    EXPECT_NE(text.find("Found: 19\n"), std::string::npos);
}

TEST_F(CertificateClassification, TestFingerprintsExtendTheSearch)
{
    // Two different roots, so that one can be added by its certificate fingerprint and the other
    // by its body fingerprint. The originals stay untouched; every search below gets copies, since
    // it lower-cases its arguments.
    UniString rootWhole;
    UniString rootBody;
    parsedFixture("regtp-root-t61").getFingerprints(rootWhole, rootBody);
    UniString oeWhole;
    UniString oeBody;
    parsedFixture("regtp-root-oe").getFingerprints(oeWhole, oeBody);

    // Generated roots are no regulator roots until a test says so.
    UniString whole = rootWhole;
    UniString body = rootBody;
    EXPECT_FALSE(X509Certificate::isRegTPFingerprint(whole, body));

    // The first group takes the fingerprint of the whole certificate, the second that of the body.
    // Both are added in upper case, as getFingerprints gives them, and must still match the
    // lower-cased search texts.
    X509Certificate::addRegTPTestFingerprint(RegulatorFingerprintList::FIRST_GROUP, rootWhole.getAnsiString());
    X509Certificate::addRegTPTestFingerprint(RegulatorFingerprintList::SECOND_GROUP, oeBody.getAnsiString());
    ScratchDir dir;
    TraceCapture trace(dir / "trace.txt");
    whole = rootWhole;
    body = rootBody;
    EXPECT_TRUE(X509Certificate::isRegTPFingerprint(whole, body));
    whole = oeWhole;
    body = oeBody;
    EXPECT_TRUE(X509Certificate::isRegTPFingerprint(whole, body));
    // The groups hold for added fingerprints too.
    whole = oeBody;
    body = rootWhole;
    EXPECT_FALSE(X509Certificate::isRegTPFingerprint(whole, body));
    const std::string text = trace.text();
    // Added entries are numbered after the 35 built-in ones, in the order of adding: 35 + 2 = 37
    // in total, the first found as 36 and the second as 37.
    EXPECT_NE(text.find("Search in 37 Fingerprints"), std::string::npos);
    EXPECT_NE(text.find("Found: 36\n"), std::string::npos);
    EXPECT_NE(text.find("Found: 37\n"), std::string::npos);

    // TearDown would clear the list anyway; doing it here shows that a root which was just found
    // is unknown again afterwards.
    X509Certificate::clearRegTPTestFingerprints();
    whole = rootWhole;
    body = rootBody;
    EXPECT_FALSE(X509Certificate::isRegTPFingerprint(whole, body));
}

TEST_F(CertificateClassification, RegulatorOrganisation)
{
    struct Row {
        const char* label;
        StringType type;
        std::string organisation;
        bool regulator;
    };
    // The first three rows hold the same text in three string types, so the match has to work on
    // the decoded text and not on the octets. The whole value must agree, which is why "RegTP
    // Bonn" fails. The upper-case row keeps its umlauts small (C3 B6, C3 BC); with a capital one
    // (C3 96) the text no longer matches.
    const Row rows[] = {
        {"T61String", StringType::T61, REGTP_LONG, true},
        {"UTF8String", StringType::Utf8, REGTP_LONG, true},
        {"BMPString", StringType::Bmp, REGTP_LONG, true},
        {"oe spelling", StringType::Utf8, "Regulierungsbehoerde f\xC3\xBCr Telekommunikation und Post", true},
        {"upper-case ASCII letters", StringType::Utf8, "REGULIERUNGSBEH\xC3\xB6RDE F\xC3\xBCR TELEKOMMUNIKATION UND POST",
         true},
        {"REGTP", StringType::Printable, "REGTP", true},
        {"RegTP and a place", StringType::Printable, "RegTP Bonn", false},
        // Only ASCII letters are lower-cased, like the run time's tolower.
        {"upper-case umlaut", StringType::Utf8, "Regulierungsbeh\xC3\x96rde f\xC3\xBCr Telekommunikation und Post", false},
        {"no organisation", StringType::Printable, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        simcerts::CertificateSpec spec = testCertificateSpec("unused");
        NameBuilder subject;
        subject.add("C", "DE");
        // The empty text means that the attribute is left out, not that an empty organisation is
        // encoded.
        if (!row.organisation.empty())
            subject.add("O", row.type, row.organisation);
        subject.add("CN", "Palvorin Test 5R-CA 1:PN");
        spec.subject = subject.der();
        EXPECT_EQ(parsedSpec(spec).isRegTPOrganisation(), row.regulator);
    }
    for (const char* name : {"regtp-root-t61", "regtp-root-utf8", "regtp-root-oe", "regtp-root-short"})
        EXPECT_TRUE(parsedFixture(name).isRegTPOrganisation()) << name;
    // An ordinary CA guards against a judgement that says yes to every root or CA.
    EXPECT_FALSE(parsedFixture("ca").isRegTPOrganisation());
}

TEST_F(CertificateClassification, TrustCenterInAnyIssuerAttribute)
{
    struct Row {
        const char* label;
        Bytes issuer;
        bool trustCenter;
    };
    // The phrase may stand anywhere in a value, in any case and any string type, but within one
    // attribute: "TrustCenter GmbH" in O and "TC Root" in CN do not add up to a match.
    const Row rows[] = {
        {"organisation", NameBuilder().add("C", "DE").add("O", "TC TrustCenter AG").add("CN", "CA").der(), true},
        {"common name in upper case, UTF8String",
         NameBuilder().add("CN", StringType::Utf8, "Class 2 TC TRUSTCENTER CA").der(), true},
        {"organizational unit as BMPString", NameBuilder().add("OU", StringType::Bmp, "tc trustcenter").der(), true},
        {"TrustCenter alone", NameBuilder().add("O", "TrustCenter GmbH").add("CN", "TC Root").der(), false},
        {"only in the subject", NameBuilder().add("O", "Palvorin").der(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        simcerts::CertificateSpec spec = testCertificateSpec("unused");
        spec.issuer = row.issuer;
        // Every row has the searched phrase in its subject, so a judgement that also looked there
        // would fail the rows expected to be false.
        spec.subject = NameBuilder().add("O", "TC TrustCenter AG").der();
        EXPECT_EQ(parsedSpec(spec).isTCCertificate(), row.trustCenter);
    }
    EXPECT_TRUE(parsedFixture("names-tc-child").isTCCertificate());
    EXPECT_FALSE(parsedFixture("names-plain-child").isTCCertificate());
}

TEST_F(CertificateClassification, DatevPaddingCertificateByItsSerialAndIssuer)
{
    EXPECT_TRUE(parsedFixture("datev-wrong-padding").isDatevCertWithWrongPadding());
    EXPECT_FALSE(parsedFixture("datev-ca").isDatevCertWithWrongPadding());  // same issuer, other serial
    EXPECT_FALSE(parsedFixture("ee").isDatevCertWithWrongPadding());

    // The same serial under another issuer, and the Datev issuer with another serial.
    simcerts::CertificateSpec spec = testCertificateSpec("Not Datev");
    spec.serial = {0x2A};
    EXPECT_FALSE(parsedSpec(spec).isDatevCertWithWrongPadding());
    // Takes the name octets from the CA fixture's own subject, so the issuer is encoded exactly as
    // in a certificate which that CA issued. The test CA still signs, and the judgement is true
    // nonetheless: it rests on serial and issuer, not on the signature.
    spec.issuer = simcerts::CertificateView(fixtureDer("datev-ca")).subject().bytes();
    EXPECT_TRUE(parsedSpec(spec).isDatevCertWithWrongPadding());
    // One higher than before, 43 instead of 42, with the matching issuer kept: the name alone is
    // not enough.
    spec.serial = {0x2B};
    EXPECT_FALSE(parsedSpec(spec).isDatevCertWithWrongPadding());
}

} // namespace
