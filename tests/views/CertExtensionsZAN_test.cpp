// The extension part of the display models: one block per known extension, one per
// unrecognised extension.
#include "support/ViewCertificates.h"
#include "views/CertExtensionsZAN.h"

#include "sim/certs/AttributeValues.h"
#include "sim/certs/Der.h"
#include "x509/extensions/support/BuilderExtensionDer.h"
#include "x509/extensions/support/StandardExtensionValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace d = simcerts::der;
namespace ext = simcerts::ext;
namespace gn = simcerts::gn;
using Block = CertExtensionsZAN::Block;

// Builds certificate extensions either as encoded entries or directly as an Extensions structure,
// fills a CertExtensionsZAN from them and compares its display blocks with the expected German
// lines. Known extensions are read with block() by their index, the others in order of arrival
// through getUbExtensions(). Both forms of filled() end in the same fill() call, so encoded
// entries exercise the parser and the display together. The fixture adds no state of its own: each
// test builds its own part and shares nothing with the next.
class ExtensionPartTest : public GermanViewsTest {};

// Uses EXPECT_TRUE because a function that returns a value cannot hold a fatal assertion. A fill()
// that fails is reported here, and the caller's comparisons still run on what the part holds.
CertExtensionsZAN filled(const Extensions& extensions)
{
    CertExtensionsZAN part;
    EXPECT_TRUE(part.fill(extensions));
    return part;
}

// Takes encoded entries through parseEntries first, so a wrong line can come from the parser as
// well as from the display.
CertExtensionsZAN filled(const std::vector<simcerts::Bytes>& entries)
{
    return filled(parseEntries(entries));
}

// The lines of an extension's own display operation.
template <class E>
DisplayLines ownText(const E& extension)
{
    // Starts as false, so a getText that leaves the flag alone fails the check below. Expected
    // lines taken from here show that a block passes on the extension's own text unchanged; they
    // do not fix its wording.
    bool ok = false;
    DisplayLines lines;
    extension.getText(ok, lines);
    EXPECT_TRUE(ok);
    return lines;
}

TEST_F(ExtensionPartTest, KeyUsageListsThePermittedUsagesThenTheOthers)
{
    // Two of the nine usages are set. Each usage takes two lines, its German text and its indented
    // identifier, so four lines stand under the permitted heading and the remaining seven usages
    // give fourteen under the other.
    const CertExtensionsZAN part = filled({ext::keyUsage({ext::digitalSignature, ext::nonRepudiation})});
    const ExtensionDisplayBlock& usage = part.block(CertExtensionsZAN::KEY_USAGE);
    EXPECT_TRUE(usage.available);
    // The whole list is compared, so the order of the usages, the blank lines around the headings
    // and the tab before each identifier are part of what is fixed here.
    EXPECT_EQ(usage.lines,
              DisplayLines({L"Zugelassene Nutzungsarten des \u00F6ffentlichen Schl\u00FCssels:", L"",
                            L"Allgemeine Pr\u00FCfung digitaler Signaturen", L"\t(digitalSignature)",
                            L"Pr\u00FCfung digitaler Signaturen", L"\t(nonRepudiation)", L"",
                            L"Nicht zugelassene Nutzungsarten:", L"",
                            L"Schl\u00FCsseltransport / Schl\u00FCsselverwaltung", L"\t(keyEncipherment)",
                            L"Verschl\u00FCsselung von Nutzdaten", L"\t(dataEncipherment)",
                            L"Schl\u00FCsselaustauschverfahren", L"\t(keyAgreement)",
                            L"Pr\u00FCfung der Zertifikatssignaturen", L"\t(keyCertSign)",
                            L"Pr\u00FCfung der Sperrlistensignatur", L"\t(cRLSign)",
                            L"Schl\u00FCsselaustauschverfahren zur Verschl\u00FCsselung", L"\t(encipherOnly)",
                            L"Schl\u00FCsselaustauschverfahren zur Entschl\u00FCsselung", L"\t(decipherOnly)"}));
}

TEST_F(ExtensionPartTest, WithoutExtensionsNoBlockIsAvailable)
{
    // The five extensions the part has no text for never show, even when present.
    Extensions extensions;
    // A default-constructed object behind the pointer is enough to make an extension present; the
    // expected result does not depend on its content.
    extensions.policyConstraints = std::make_unique<PolicyConstraints>();
    extensions.admission = std::make_unique<Admission>();
    extensions.declarationOfMajority = std::make_unique<DeclarationOfMajority>();
    extensions.iCCSN = std::make_unique<ICCSN>();
    extensions.pKReference = std::make_unique<PKReference>();
    // The list copies its elements, so Extensions has to be copyable although it owns its members
    // through pointers. The empty container and the one with five extensions must give the same
    // picture.
    for (const Extensions& container : {Extensions(), extensions}) {
        const CertExtensionsZAN part = filled(container);
        for (int i = 0; i < CertExtensionsZAN::BLOCK_COUNT; ++i) {
            SCOPED_TRACE(i);
            const ExtensionDisplayBlock& block = part.block(i);
            EXPECT_FALSE(block.available);
            EXPECT_EQ(block.name, L"");
            // Five blocks carry a placeholder line although they are not available, the remaining
            // ones have no lines. Code that shows blocks must therefore test available and not
            // whether lines is empty.
            switch (i) {
            case CertExtensionsZAN::KEY_USAGE:
            case CertExtensionsZAN::EXT_KEY_USAGE:
            case CertExtensionsZAN::BASIC_CONSTRAINTS:
            case CertExtensionsZAN::SUBJECT_ALT_NAME:
            case CertExtensionsZAN::ISSUER_ALT_NAME:
                EXPECT_EQ(block.lines, DisplayLines({L"keine Angaben"}));
                break;
            default:
                EXPECT_TRUE(block.lines.empty());
            }
        }
        EXPECT_TRUE(part.getUbExtensions().empty());
    }
    // -1 and BLOCK_COUNT lie just outside the valid indexes 0 to BLOCK_COUNT - 1. block() answers
    // both with a block that is not available, so an index out of range needs no check before the
    // call.
    EXPECT_FALSE(CertExtensionsZAN().block(-1).available);
    EXPECT_FALSE(CertExtensionsZAN().block(CertExtensionsZAN::BLOCK_COUNT).available);
}

TEST_F(ExtensionPartTest, BasicConstraintsTellTheCaFlagAndThePathLength)
{
    const std::wstring ca = L"\u00D6ffentlicher Schl\u00FCssel kann zur Verifikation der Zertifikatssignatur benutzt werden.";
    const std::wstring notCa =
        L"\u00D6ffentlicher Schl\u00FCssel kann nicht zur Verifikation der Zertifikatssignatur benutzt werden.";
    struct Case {
        bool ca;
        // No value means that the certificate sets no limit, which is different from 0: a limit of
        // 0 lets only an end user certificate follow.
        std::optional<int> pathLength;
        DisplayLines expected;
    };
    // The length selects one of three sentences: none gives the unlimited text, 0 has a sentence
    // of its own, and a larger value such as 3 is printed at the end of the general one. The CA
    // flag changes just the first line.
    const Case cases[] = {
        {true, std::nullopt, {ca, L"", L"Keine Beschr\u00E4nkung der Zertifizierungspfadl\u00E4nge."}},
        {true, 0, {ca, L"", L"Im Zertifizierungspfad kann nur ein Endanwenderzertifikat folgen."}},
        {false, std::nullopt, {notCa, L"", L"Keine Beschr\u00E4nkung der Zertifizierungspfadl\u00E4nge."}},
        {true, 3,
         {ca, L"",
          L"Maximale Anzahl der im Zertifizierungspfad folgenden Zertifizierungsstellen-Zertifikate: 3"}},
    };
    for (const Case& c : cases) {
        // Traces a missing length as -1. The first and the third case share that label and differ
        // in their CA sentence.
        SCOPED_TRACE(c.pathLength.value_or(-1));
        const CertExtensionsZAN part = filled({ext::basicConstraints(c.ca, c.pathLength)});
        const ExtensionDisplayBlock& block = part.block(CertExtensionsZAN::BASIC_CONSTRAINTS);
        EXPECT_TRUE(block.available);
        EXPECT_EQ(block.lines, c.expected);
    }
}

TEST_F(ExtensionPartTest, ExtendedKeyUsageNamesItsTwoPurposesAndListsUnknownOnes)
{
    const CertExtensionsZAN part = filled({ext::extension(
        "2.5.29.37", d::sequence({d::oid("1.3.36.8.2.1"), d::oid("1.2.3.4"), d::oid("1.3.6.1.5.5.7.3.1")}))});
    EXPECT_EQ(part.block(CertExtensionsZAN::EXT_KEY_USAGE).lines,
              DisplayLines({L"Zugelassene externe Nutzungsarten:", L"Verzeichnisdienst (directoryService)", L"",
                            L"Nicht zugelassene externe Nutzungsarten:", L"Zeitstempeldienst (timeStamping)", L"",
                            L"Weitere Nutzungsarten:", L"1 2 3 4"}));
}

TEST_F(ExtensionPartTest, PoliciesShowOneKindOfQualifierEachAndNamesOnlyWhereTheCatalogHasOne)
{
    // The structure is built by hand, not parsed, so that a qualifier can carry more fields than
    // its kind displays.
    auto policies = std::make_unique<CertificatePolicies>();
    PolicyInformation sigG;
    // Title and identifier are separate. Where the name differs from the number string the display
    // writes name(number), as for this policy.
    sigG.policyIdentifier = ObjectIdentifier("1 3 36 8 1 1", getOidName("1 3 36 8 1 1"));
    PolicyQualifierInfo cps;
    cps.policyQualifierId = ObjectIdentifier("1 3 6 1 5 5 7 2 1", getOidName("1 3 6 1 5 5 7 2 1"));
    cps.cPSuri = "http://cps.example.org";
    // This qualifier is a CPS pointer, so its URI is shown and the notice text it also carries
    // must not appear.
    cps.userNotice.explicitText = UniString("nicht gezeigt");
    PolicyQualifierInfo notice;
    // The name equals the number string here, so the expected line shows the identifier once and
    // without brackets.
    notice.policyQualifierId = ObjectIdentifier("1 3 6 1 5 5 7 2 2", L"1 3 6 1 5 5 7 2 2");
    notice.userNotice.explicitText = UniString("Hinweis");
    notice.userNotice.noticeRef.available = true;
    // An explicit text takes precedence over the notice reference: the organisation set here stays
    // hidden although the reference is marked available.
    notice.userNotice.noticeRef.organization = "nicht gezeigt";
    // Copies the notice and empties its text, which brings the reference to the display. The copy
    // keeps noticeRef.available as true.
    PolicyQualifierInfo reference = notice;
    reference.userNotice.explicitText = UniString("");
    reference.userNotice.noticeRef.organization = "Palvorin";
    // Notice numbers are counted from 0 and qualifiers from 1: "7" becomes "0. NoticeNumbers: 7"
    // inside the qualifier headed "3.".
    reference.userNotice.noticeRef.noticeNumbers = {"7", "9"};
    sigG.policyQualifiers = {cps, notice, reference};
    PolicyInformation plain;
    plain.policyIdentifier = ObjectIdentifier("1 2 3 4", L"1 2 3 4");
    policies->policies = {sigG, plain};
    Extensions extensions;
    // Ownership moves into the container; policies is null from here on.
    extensions.certificatePolicies = std::move(policies);

    const CertExtensionsZAN part = filled(extensions);
    const ExtensionDisplayBlock& block = part.block(CertExtensionsZAN::CERTIFICATE_POLICIES);
    EXPECT_TRUE(block.available);
    // The second policy has no qualifiers and follows the first one's last line directly, with no
    // number and no blank line between them.
    EXPECT_EQ(block.lines,
              DisplayLines({L"Zertifizierungsrichtlinien: ", L"",
                            L"Signaturgesetzkonforme Zertifizierungsrichtlinie(1 3 36 8 1 1)",
                            L"1.", L"CPS(1 3 6 1 5 5 7 2 1)", L"Certificate Practice Statement URI: http://cps.example.org",
                            L"2.", L"1 3 6 1 5 5 7 2 2", L"Text: Hinweis",
                            L"3.", L"1 3 6 1 5 5 7 2 2", L"Organisation: Palvorin", L"0. NoticeNumbers: 7",
                            L"1. NoticeNumbers: 9",
                            L"1 2 3 4"}));
}

TEST_F(ExtensionPartTest, AlternativeNamesShowTheGermanFormAsNameEntriesAndOtherFormsAsGeneralNames)
{
    // The two entries use different forms of a name. The subject's attribute pairs become one
    // padded label and value each, the issuer's general name becomes its kind, a colon and the
    // value with no blank.
    const CertExtensionsZAN part = filled({ext::germanAltName({{"CN", "J\xC3\xBCrgen"}, {"O", "Amt"}}),
                                           ext::issuerAltName({gn::rfc822Name("ca@example.org")})});
    const ExtensionDisplayBlock& subject = part.block(CertExtensionsZAN::SUBJECT_ALT_NAME);
    EXPECT_TRUE(subject.available);
    // One blank before every value; the T.61 value is shown as its characters, its T.61 diacritic
    // (which Latin-1 reads otherwise) with the mark of an uncertain reading.
    EXPECT_EQ(subject.lines, DisplayLines({L"Name         :  J\u00FCrgen (Lesart unsicher: T.61 oder Latin-1)",
                                           L"Organisation :  Amt"}));
    const ExtensionDisplayBlock& issuer = part.block(CertExtensionsZAN::ISSUER_ALT_NAME);
    EXPECT_TRUE(issuer.available);
    EXPECT_EQ(issuer.lines, DisplayLines({L"E-Mail:ca@example.org"}));
}

TEST_F(ExtensionPartTest, StandardExtensionsFillTheirBlocks)
{
    std::vector<simcerts::Bytes> entries;
    // The three bytes passed in serve as key identifier and come back as "01 02 AB " in both the
    // subject and the authority key block. Each entry keeps the critical flag of the table.
    for (const StandardExtensionEntry& entry : standardExtensionEntries({0x01, 0x02, 0xAB}))
        entries.push_back(ext::extension(entry.oid, entry.value, entry.critical));
    const CertExtensionsZAN part = filled(entries);
    // The directory name is expected in three blocks: the authority key, the distribution points
    // and the name constraints. Its lines end in a blank and an empty line closes it.
    const DisplayLines caName = {L"Verzeichnisname:", L"Land : DE ", L"Name : Extension Test CA ", L""};
    // Failures inside the lambda report the same source line for every block, so the traced index
    // is what tells them apart.
    auto expectBlock = [&](Block index, const DisplayLines& expected) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(part.block(index).available);
        EXPECT_EQ(part.block(index).lines, expected);
    };

    expectBlock(CertExtensionsZAN::SUBJECT_KEY_IDENTIFIER, {L"Schl\u00FCsselkennung:", L"01 02 AB "});
    DisplayLines authority = {L"Schl\u00FCsselkennung:", L"01 02 AB ", L"CA Zertifikatsaussteller:"};
    authority.insert(authority.end(), caName.begin(), caName.end());
    // The serial number is shown in decimal and in hexadecimal: 50010 is C3 5A. The leading 00
    // belongs to the encoded INTEGER, since C3 has its top bit set and would otherwise make the
    // number negative. Unlike the key identifier, this line has no blank at its end.
    authority.insert(authority.end(), {L"CA Zertifikatsaussteller-Seriennummer:", L"50010", L"00 C3 5A"});
    expectBlock(CertExtensionsZAN::AUTHORITY_KEY_IDENTIFIER, authority);
    // The ReasonFlags heading is followed by an empty line because no reason is listed. The CRL
    // issuer's name comes under its own heading after it.
    DisplayLines points = {L"Verteilungspunktname:", L"URL:http://crl.example.org/ca.crl", L"", L"ReasonFlags:", L"",
                           L"Sperrlistenaussteller:"};
    points.insert(points.end(), caName.begin(), caName.end());
    points.insert(points.end(), {L"", L""});
    // The second point's name is relative to the CRL issuer, which is not kept.
    points.insert(points.end(), {L"Verteilungspunktname:", L"", L""});
    expectBlock(CertExtensionsZAN::CRL_DISTRIBUTION_POINTS, points);
    // Each mapping takes two lines and a closing empty one, so the two pairs give six lines in the
    // order of the entry.
    expectBlock(CertExtensionsZAN::POLICY_MAPPINGS,
                {L"Issuer Domain Policy :1 3 36 8 1 1", L"Subject Domain Policy:1 2 3 9", L"",
                 L"Issuer Domain Policy :2 5 29 32 0", L"Subject Domain Policy:1 2 3 10", L""});
    // Compares just the number of lines for this block, not their text.
    ASSERT_EQ(part.block(CertExtensionsZAN::SUBJECT_DIRECTORY_ATTRIBUTES).lines.size(), 2u);
    // Both permitted bases stand under one "Base:" heading and share the lines for minimum 1 and
    // maximum 5. The excluded subtree has a minimum of 0 and no "Max:" line.
    DisplayLines constraints = {L"PermittedSubtrees:", L"Base:", L"DNS:.example.com"};
    constraints.insert(constraints.end(), caName.begin(), caName.end());
    constraints.insert(constraints.end(), {L"Min: 1", L"Max: 5", L"ExcludedSubtrees:", L"Base:", L"E-Mail:example.org",
                                           L"Min: 0"});
    expectBlock(CertExtensionsZAN::NAME_CONSTRAINTS, constraints);
    // Parses the entries a second time to get the two dates as the parser stores them. The check
    // therefore covers the labels and the unchanged dates, not a fixed date format.
    const Extensions extensions = parseEntries(entries);
    ASSERT_TRUE(extensions.privateKeyUsagePeriod);
    const PrivateKeyUsagePeriod& period = *extensions.privateKeyUsagePeriod;
    expectBlock(CertExtensionsZAN::PRIVATE_KEY_USAGE_PERIOD,
                {L"G\u00FCltig von:  " + string2wstring(period.notBefore),
                 L"G\u00FCltig bis:  " + string2wstring(period.notAfter)});
    // An access method is shown as its name with the number in brackets. The first name is written
    // out here, the second is taken from the catalog.
    expectBlock(CertExtensionsZAN::AUTHORITY_INFO_ACCESS,
                {L"Zugangsmethode: OCSP (1 3 6 1 5 5 7 48 1)", L"Zugangsort:", L"URL:http://ocsp.example.org",
                 L"Zugangsmethode: " + getOidName("1 3 6 1 5 5 7 48 2") + L" (1 3 6 1 5 5 7 48 2)", L"Zugangsort:",
                 L"URL:http://ca.example.org/ca.crt"});
    EXPECT_FALSE(part.block(CertExtensionsZAN::POLICY_CONSTRAINTS).available);
}

TEST_F(ExtensionPartTest, SignatureLawExtensionsFillTheirBlocks)
{
    const std::vector<simcerts::Bytes> entries = {
        ext::dateOfCertGen("20050520120000Z"),
        ext::validityModel(ext::kValidityModelChain),
        ext::extension("0.2.262.1.10.12", d::boolean(true)),
        ext::qcStatements({ext::qcStatement(ext::kQcCompliance), ext::qcLimitValue("EUR", 500, 3)}),
        ext::extension("1.3.36.8.3.4", d::sequence({d::printableString("EUR"), d::integer(20), d::integer(2)})),
        ext::extension("1.3.36.8.3.8", simcerts::attr::restriction("nur Testzwecke")),
        ext::extension("1.3.36.8.3.15", simcerts::attr::additionalInformation("Zusatz")),
        ext::extension("1.3.36.8.3.2", simcerts::attr::procuration("DE", "Vertreter",
                                                                    simcerts::NameBuilder().add("CN", "Max").der())),
    };
    // The parsed extensions are kept because the expected lines further down are read from them;
    // the part is filled from the same object.
    const Extensions extensions = parseEntries(entries);
    const CertExtensionsZAN part = filled(extensions);
    auto expectBlock = [&](Block index, const DisplayLines& expected) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(part.block(index).available);
        EXPECT_EQ(part.block(index).lines, expected);
    };
    expectBlock(CertExtensionsZAN::DATE_OF_CERT_GEN, {L"2005-05-20, 12:00:00 Uhr"});
    expectBlock(CertExtensionsZAN::VALIDITY_MODEL, {L"Kettenmodell"});
    expectBlock(CertExtensionsZAN::LIABILITY_LIMITATION_FLAG, {L"gesetzt"});
    expectBlock(CertExtensionsZAN::ADDITIONAL_INFORMATION, {extensions.additionalInformation->information.getWString()});
    // These are fatal because the four pointers are dereferenced below; a missing extension ends
    // the test here with a clear message.
    ASSERT_TRUE(extensions.qcStatement);
    ASSERT_TRUE(extensions.monetaryLimit);
    ASSERT_TRUE(extensions.restriction);
    ASSERT_TRUE(extensions.procuration);
    // From here on the expected lines come from the extensions themselves, so a change of their
    // wording needs no change in this test.
    expectBlock(CertExtensionsZAN::QC_STATEMENT, ownText(*extensions.qcStatement));
    expectBlock(CertExtensionsZAN::MONETARY_LIMIT, ownText(*extensions.monetaryLimit));
    expectBlock(CertExtensionsZAN::RESTRICTION, ownText(*extensions.restriction));
    expectBlock(CertExtensionsZAN::PROCURATION, ownText(*extensions.procuration));

    // The second part holds the opposite values. A flag present as FALSE gives the line "nicht
    // gesetzt", whereas an absent flag leaves its block without lines.
    const CertExtensionsZAN other = filled({ext::validityModel(ext::kValidityModelShell),
                                            ext::extension("0.2.262.1.10.12", d::boolean(false))});
    EXPECT_EQ(other.block(CertExtensionsZAN::VALIDITY_MODEL).lines, DisplayLines({L"Schalenmodell"}));
    EXPECT_EQ(other.block(CertExtensionsZAN::LIABILITY_LIMITATION_FLAG).lines, DisplayLines({L"nicht gesetzt"}));
}

// An entry that is no Extension (no OCTET STRING, or no identifier first) is titled by its
// identifier where one can be read, else as an extension without one, and says that it cannot be
// read: never an empty title above "********".
TEST_F(ExtensionPartTest, UnrecognisedExtensionsAreTitledByNameOrOidAndShowTheirDump)
{
    Extensions extensions = parseEntries({ext::extension("1.3.36.8.3.9", d::sequence({d::utf8String("ja")})),
                                          ext::extension("1.2.3.4.5", d::integer(5))});
    // Fatal because the next statements index element 1.
    ASSERT_EQ(extensions.unknownExtensions.size(), 2u);
    // A copy whose name has a single character: the title expected for it is the number string,
    // not "X".
    UnknownExtension shortName = extensions.unknownExtensions[1];
    shortName.oid.name = L"X";
    // With neither name nor value the title is the number string and the dump is the row of
    // asterisks.
    UnknownExtension noName = extensions.unknownExtensions[1];
    noName.oid.name.clear();
    noName.value = ASN1Object();
    // Both variants are copies, so appending may move the vector's elements without affecting
    // them.
    extensions.unknownExtensions.push_back(shortName);
    extensions.unknownExtensions.push_back(noName);
    // Three entries that are no Extension: an INTEGER where the value belongs, no identifier at
    // all, and a known identifier followed by a BOOLEAN but no value.
    const Extensions noExtensions =
        parseEntries({d::sequence({d::oid("1.2.3.4.6"), d::integer(1)}), d::sequence({d::integer(7)}),
                      d::sequence({d::oid("1.3.36.8.3.9"), d::boolean(true)})});
    ASSERT_EQ(noExtensions.unknownExtensions.size(), 3u);
    for (const UnknownExtension& entry : noExtensions.unknownExtensions) {
        ASSERT_TRUE(entry.entryUnread);
        extensions.unknownExtensions.push_back(entry);
    }

    const CertExtensionsZAN part = filled(extensions);
    const std::vector<ExtensionDisplayBlock>& unknown = part.getUbExtensions();
    // Two parsed, two varied and three unreadable entries make seven. Fatal because the loop below
    // indexes that many.
    ASSERT_EQ(unknown.size(), 7u);
    const std::wstring names[] = {getOidName("1 3 36 8 3 9"), L"1 2 3 4 5", L"1 2 3 4 5", L"1 2 3 4 5",
                                  L"1 2 3 4 6", L"Erweiterung ohne lesbare Kennung", getOidName("1 3 36 8 3 9")};
    // Runs parallel to names: element i of both describes entry i. A dump is one display line that
    // contains its own line breaks, while the note for an unreadable entry has none.
    const std::wstring dumps[] = {L" ja\r\n\r\n", L"5 (INTEGER)\r\n\r\n", L"5 (INTEGER)\r\n\r\n", L"********\r\n\r\n",
                                  L"(nicht lesbar)", L"(nicht lesbar)", L"(nicht lesbar)"};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(unknown[i].available);
        EXPECT_EQ(unknown[i].name, names[i]);
        EXPECT_EQ(unknown[i].lines, DisplayLines({dumps[i]}));
    }
    // The titles above are compared with the catalog's own answer; this fixes the actual wording
    // of that answer.
    EXPECT_EQ(names[0], L"Abruf nur bei Erlaubnis");
}

// The URIs of extensions the parser does not know, common in real PKIs, are shown as their text:
// the subject information access and the freshest CRL.
TEST_F(ExtensionPartTest, UnrecognisedExtensionsShowTheirUris)
{
    const std::string repository = "http://repo.example.org/ca/";
    const std::string delta = "http://crl.example.org/delta.crl";
    // SEQUENCE { AccessDescription { caRepository, [6] } }
    const simcerts::Bytes subjectInfoAccess =
        d::sequence({d::sequence({d::oid("1.3.6.1.5.5.7.48.5"), gn::uri(repository)})});
    // SEQUENCE { DistributionPoint { [0] { fullName [0] { [6] } } } }
    const simcerts::Bytes freshestCrl = d::sequence(
        {d::sequence({d::explicitTag(0, d::retag(d::sequence({gn::uri(delta)}), simcerts::TagClass::Context, 0))})});
    // The blocks come back in the order of these entries, which the indexes 0 and 1 below rely on.
    const CertExtensionsZAN part = filled(std::vector<simcerts::Bytes>{
        ext::extension("1.3.6.1.5.5.7.1.11", subjectInfoAccess), ext::extension("2.5.29.46", freshestCrl)});
    const std::vector<ExtensionDisplayBlock>& unknown = part.getUbExtensions();
    ASSERT_EQ(unknown.size(), 2u);
    // Each URI on a line of its own, indented by its depth.
    const auto shows = [](const ExtensionDisplayBlock& block, const std::wstring& line) {
        // The size is tested first, so lines[0] is read just when it exists. The text is searched
        // for because this dump holds more than the URI.
        return block.lines.size() == 1 && block.lines[0].find(line) != std::wstring::npos;
    };
    // The line break before the two blanks proves that the URI begins a line of its own at depth
    // one.
    EXPECT_TRUE(shows(unknown[0], L"\r\n  " + string2wstring(repository) + L"\r\n\r\n"))
        << wstring2string(unknown[0].lines[0]);
    // This dump consists of the URI alone and is compared whole. The deeper nesting gives four
    // blanks.
    EXPECT_EQ(unknown[1].lines, DisplayLines({L"    " + string2wstring(delta) + L"\r\n\r\n"}));
}

} // namespace
