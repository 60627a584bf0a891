// The viewer's parts that need no window: the rows of certificates and attribute certificates
// and the views that list them, the texts of the status boxes, and the fingerprint rows.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "views/CertDlg.h"

#include "catalogs/MsgKeys.h"
#include "foundation/core/ByteBuffer.h"
#include "views/MfcUICertDialog.h"

#include "sim/certs/AttributeValues.h"
#include "support/ViewCertificates.h"

#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

namespace ext = simcerts::ext;
namespace d = simcerts::der;

namespace {

// Builds certificates in memory, has CertDlg turn them into rows, and compares what each view
// lists with German texts. The order is the same throughout: fill cert, or isAttrCert and
// attrCert, then read the data, then look at rows. The status and fingerprint tests skip CertDlg
// and call static functions of MfcUICertDialog with a record or with encoded bytes, so no dialog
// object is created for them.
class CertRowsTest : public GermanViewsTest {
protected:
    // The list texts of a view, in list order.
    static std::vector<std::wstring> listed(const CertDlg& data, unsigned view)
    {
        // Walks the rows in stored order and keeps those isListed accepts for the view, so a
        // comparison with the result checks both the selection and the order.
        std::vector<std::wstring> out;
        for (const CertDetailRow& row : data.rows)
            if (CertDlg::isListed(row, view))
                out.push_back(CertDlg::listText(row));
        return out;
    }
    static void read(CertDlg& data)
    {
        // readCertData hands back a label through its parameter. It is dropped here for tests that
        // only look at the rows.
        std::wstring label;
        data.readCertData(label);
    }
};

// The nine rows split without overlap: seven under VIEW_TBS and two under VIEW_SIGNATURE, with
// nothing left for extensions or attributes. The other tests build on this base and expect their
// additional rows from index 9 on.
TEST_F(CertRowsTest, CertificateWithoutExtensionsHasTheNineFixedRows)
{
    CertDlg data;
    data.cert = parsedCertificate(viewSpec());
    std::wstring label;
    data.readCertData(label);
    EXPECT_EQ(label.substr(0, 5), L"Erika");
    ASSERT_EQ(data.rows.size(), 9u);
    EXPECT_EQ(listed(data, CertDlg::VIEW_ALL).size(), 9u);
    EXPECT_EQ(listed(data, CertDlg::VIEW_TBS),
              std::vector<std::wstring>({L"Version", L"Seriennummer", L"Zertifikatsaussteller", L"Zertifikatsinhabername",
                                         L"Gültigkeitszeitraum",
                                         L"Signaturalgorithmus zum öffentlichen Schlüssel des Zertifikatsinhabers",
                                         L"Öffentlicher Schlüssel des Zertifikatsinhabers"}));
    EXPECT_EQ(listed(data, CertDlg::VIEW_SIGNATURE),
              std::vector<std::wstring>(
                  {L"Signaturalgorithmus zur Zertifikatssignatur", L"Zertifikatssignatur des Ausstellers"}));
    EXPECT_TRUE(listed(data, CertDlg::VIEW_EXTENSIONS).empty());
    EXPECT_TRUE(listed(data, CertDlg::VIEW_ATTRIBUTES).empty());
    for (const CertDetailRow& row : data.rows) {
        // Has to be an ASSERT: with a shorter detail, size() - 2 would wrap around and substr
        // would throw instead of reporting the row.
        ASSERT_GE(row.detail.size(), 2u) << CertDlg::listText(row);
        EXPECT_EQ(row.detail.substr(row.detail.size() - 2), L"\r\n");
    }
    EXPECT_EQ(data.rows[1].detail.find(L"dezimal: "), 0u);  // the serial number's lines, joined

    // Read again: replaced, not appended.
    read(data);
    EXPECT_EQ(data.rows.size(), 9u);
}

// One row can belong to several views. The certificate has two extensions, so 9 + 2 = 11 rows, yet
// the limit is found under the whole list, the extensions and the certificate information without
// a second row being made for it.
TEST_F(CertRowsTest, MonetaryLimitIsAlsoCertificateInformation)
{
    simcerts::CertificateSpec spec = viewSpec();
    spec.extensions = {ext::keyUsage({0, 1}),
                       ext::extension("1.3.36.8.3.4", d::sequence({d::printableString("EUR"), d::integer(20), d::integer(2)}))};
    CertDlg data;
    data.cert = parsedCertificate(spec);
    read(data);
    ASSERT_EQ(data.rows.size(), 11u);
    const std::wstring limit = L"Monetäre Beschränkungen";
    for (unsigned view : {CertDlg::VIEW_ALL, CertDlg::VIEW_EXTENSIONS, CertDlg::VIEW_TBS}) {
        const std::vector<std::wstring> texts = listed(data, view);
        EXPECT_NE(std::find(texts.begin(), texts.end(), limit), texts.end()) << view;
    }
    EXPECT_EQ(listed(data, CertDlg::VIEW_EXTENSIONS),
              std::vector<std::wstring>({L"Verwendung des öffentlichen Schlüssels", limit}));
    // The limit comes after the seven fixed information rows, because listing keeps the row order
    // and extension rows follow the fixed ones.
    EXPECT_EQ(listed(data, CertDlg::VIEW_TBS).back(), limit);
}

TEST_F(CertRowsTest, UnrecognisedExtensionsGetAtMostEightRowsTheLastThreeAlsoAsInformation)
{
    simcerts::CertificateSpec spec = viewSpec();
    // Ten extensions with distinct OIDs, 1.2.3.4.1 to 1.2.3.4.10, are two more than the eight rows
    // expected below, so the upper bound is really reached.
    for (int i = 1; i <= 10; ++i)
        spec.extensions.push_back(ext::extension("1.2.3.4." + std::to_string(i), d::integer(i)));
    CertDlg data;
    data.cert = parsedCertificate(spec);
    read(data);
    ASSERT_EQ(data.rows.size(), 9u + 8u);
    std::vector<std::wstring> unknown;
    for (size_t i = 9; i < data.rows.size(); ++i) {
        EXPECT_EQ(data.rows[i].labelId, CertDetailRow::OWN_TEXT);
        // All eight rows carry the same group bits and label id, although only the last three also
        // show up under VIEW_TBS. That difference therefore has to come from something else in the
        // row.
        EXPECT_EQ(data.rows[i].groupBits, static_cast<int>(CertDlg::VIEW_EXTENSIONS));
        unknown.push_back(data.rows[i].text);
    }
    // The texts must differ from row to row, otherwise the comparison of the last three below
    // could not tell which rows were picked.
    EXPECT_NE(unknown[0], unknown[1]);
    EXPECT_EQ(listed(data, CertDlg::VIEW_EXTENSIONS), unknown);
    const std::vector<std::wstring> info = listed(data, CertDlg::VIEW_TBS);
    // Seven fixed information rows plus three. The check also protects begin() + 7 below. With
    // eight unknown texts, begin() + 5 leaves indexes 5, 6 and 7, which are rows 14 to 16 of the
    // dialog.
    ASSERT_EQ(info.size(), 7u + 3u);
    EXPECT_EQ(std::vector<std::wstring>(info.begin() + 7, info.end()),
              std::vector<std::wstring>(unknown.begin() + 5, unknown.end()));
}

TEST_F(CertRowsTest, AttributeRowsOnlyUnderAttributesAfterBasicConstraints)
{
    simcerts::AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderNames({simcerts::gn::directoryName(simcerts::NameBuilder().add("CN", "Erika").der())});
    spec.issuer = simcerts::ac::issuerNames(simcerts::NameBuilder().add("CN", "AA").der());
    spec.attributes = {
        simcerts::ac::attribute(simcerts::attr::kRestriction, {simcerts::attr::restriction("nur Tests")}),
        simcerts::ac::attribute(simcerts::attr::kAdditionalInformation, {simcerts::attr::additionalInformation("Info")}),
    };
    spec.extensions = {ext::basicConstraints(false, 0)};
    CertDlg data;
    // Must be set before reading, since it makes readCertData take the rows from attrCert and not
    // from cert.
    data.isAttrCert = true;
    data.attrCert = parsedAttributeCertificate(simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("rsa512")));
    read(data);
    // Eight fixed rows (no public key), basic constraints, two attributes.
    ASSERT_EQ(data.rows.size(), 11u);
    // Row 8 is the basic constraints and rows 9 and 10 are the attributes. The constraints are an
    // extension but are listed in this view too, ahead of the attributes.
    const std::vector<std::wstring> attributes = listed(data, CertDlg::VIEW_ATTRIBUTES);
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0], L"Basiseinschränkungen");
    EXPECT_EQ(attributes[1], getOidName("1 3 36 8 3 8"));
    EXPECT_EQ(attributes[2], getOidName("1 3 36 8 3 15"));
    EXPECT_TRUE(data.rows[9].isAttribute);
    // The index counts attributes from zero and not rows, so the second attribute, in row 10, has
    // index 1.
    EXPECT_EQ(data.rows[10].attributeIndex, 1);
    EXPECT_NE(data.rows[10].detail.find(L"Info"), std::wstring::npos);
    for (unsigned view : {CertDlg::VIEW_ALL, CertDlg::VIEW_TBS, CertDlg::VIEW_SIGNATURE, CertDlg::VIEW_EXTENSIONS})
        for (const std::wstring& text : listed(data, view))
            EXPECT_NE(text, attributes[1]) << view;

    // An attribute certificate that did not parse still has its fixed rows.
    CertDlg broken;
    // attrCert is left as constructed, with nothing parsed into it. Reading must still finish and
    // give the eight fixed rows, without extension or attribute rows.
    broken.isAttrCert = true;
    read(broken);
    EXPECT_EQ(broken.rows.size(), 8u);
}

// The status texts, one table over status records.
TEST_F(CertRowsTest, StatusTextsFollowTheRecord)
{
    const std::wstring notVerified = getCertMsg(CE_SIGNATURE_NOTVERIFIED);
    const std::wstring localPath = getCertMsg(CE_SIGNATURE_HASFULLPATH);
    const std::wstring noPath = getCertMsg(CE_SIGNATURE_HASNOFULLPATH);
    struct Case {
        bool fullPath, signatureOk, selfSigned;
        std::wstring expected;
    };
    // The signature result only counts when the path is complete: with fullPath false the text
    // says not verified even if signatureOk is true. A self-signed certificate gets no sentence
    // about the path, neither the local path one nor the missing path one.
    const Case cases[] = {
        {true, true, true, L"Die lokale Signaturprüfung des angezeigten selbstsignierten Wurzelzertifikates war erfolgreich. "},
        {true, false, false, notVerified + localPath},
        {true, true, false, getCertMsg(CE_SIGNATURE_VERIFIED) + localPath},
        {true, false, true, getCertMsg(CE_SIGNATURE_NOTVERIFIED_ROOT)},
        {false, true, false, notVerified + noPath},
        {false, false, false, notVerified + noPath},
        {false, true, true, notVerified},
    };
    for (const Case& c : cases) {
        CertStatusInfo s;
        s.hasFullCertPath = c.fullPath;
        s.signatureStatusHD = c.signatureOk;
        s.isSelfSigned = c.selfSigned;
        EXPECT_EQ(MfcUICertDialog::getSignatureText(s).wstr(), c.expected)
            << c.fullPath << c.signatureOk << c.selfSigned;
    }
    // The table takes most expected texts from getCertMsg, so a wrong message there would go
    // unnoticed. This pins one of them to its literal wording.
    EXPECT_EQ(notVerified, L"Die Signatur des angezeigten Zertifikates konnte nicht erfolgreich überprüft werden. ");

    // Validity: model, point in time, result, path sentence.
    CertStatusInfo s;
    // The time is given as YYYYMMDDhhmmssZ and shown in readable form: 20250315143000Z becomes
    // 2025-03-15, 14:30:00 GMT. The comparison below is exact, down to the three blanks after the
    // file name.
    s.timeInfo.timeToCheckAgainst = "20250315143000Z";
    s.timeInfo.signTime = true;
    s.timeInfo.isFile = true;
    s.timeInfo.name = UniString(L"vertrag.pdf");
    s.timeInfo.schale = false;
    s.validityResult = CertStatusInfo::INSIDE_PERIOD;
    s.hasFullCertPath = true;
    s.validityStatusHD = true;
    EXPECT_EQ(MfcUICertDialog::getValidityText(s).wstr(),
              L"Die Gültigkeitsprüfung erfolgt nach dem Kettenmodell (SigG Profile). "
              L"Das angezeigte Zertifikat war zum Zeitpunkt \"2025-03-15, 14:30:00 GMT\" der Signatur über die Datei "
              L"\"vertrag.pdf\"   gültig. Alle Zertifikate im Zertifizierungspfad waren zu diesem Zeitpunkt gültig. ");
    s.timeInfo.isFile = false;
    s.timeInfo.name = UniString(L"Erika");
    EXPECT_NE(MfcUICertDialog::getValidityText(s).wstr().find(L"der Signatur über das Zertifikat von \"Erika\""),
              std::wstring::npos);
    // Without signTime the phrase about the signature and its file or certificate is left out, so
    // the result word follows directly after the time. The searches below depend on that.
    s.timeInfo.signTime = false;
    s.timeInfo.schale = true;
    struct Validity {
        int result;
        const wchar_t* word;
    };
    // Of these five results only 2 reads as valid. The search text includes the closing quote and
    // the blank before the word, so "gültig" cannot be found by accident inside "ungültig".
    for (const Validity v : {Validity{0, L"ungültig"}, Validity{1, L"ungültig"}, Validity{3, L"ungültig"},
                             Validity{7, L"ungültig"}, Validity{2, L"gültig"}}) {
        s.validityResult = v.result;
        EXPECT_NE(MfcUICertDialog::getValidityText(s).wstr().find(
                      std::wstring(L"Zeitpunkt \"2025-03-15, 14:30:00 GMT\" ") + v.word + L". "),
                  std::wstring::npos)
            << v.result;
    }
    const std::wstring model = L"Die Gültigkeitsprüfung erfolgt nach dem Schalenmodell (PKIX Profile). ";
    EXPECT_EQ(MfcUICertDialog::getValidityText(s).wstr().find(model), 0u);
    // Changes the shared record s through the reference and sets all three flags on every call, so
    // the calls below do not depend on each other's order. The time, name and model stay as set
    // above.
    auto ending = [&](bool full, bool ok, bool self) {
        s.hasFullCertPath = full;
        s.validityStatusHD = ok;
        s.isSelfSigned = self;
        const std::wstring text = MfcUICertDialog::getValidityText(s).wstr();
        return text;
    };
    // The length is compared first because the subtraction is unsigned: with a tail longer than
    // the text it would wrap around and compare would throw.
    auto endsWith = [](const std::wstring& text, const std::wstring& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // With a complete path a failed check gives the same closing sentence whether or not the
    // certificate is self-signed. The self-signed wording appears only on success, and an
    // incomplete path has its own sentence even when validityStatusHD is true.
    EXPECT_TRUE(endsWith(ending(true, false, false), getCertMsg(CE_VALIDITY_STATEMENT_RES_FAILED)));
    EXPECT_TRUE(endsWith(ending(true, false, true), getCertMsg(CE_VALIDITY_STATEMENT_RES_FAILED)));
    EXPECT_TRUE(endsWith(ending(true, true, true), getCertMsg(CE_VALIDITY_STATEMENT_RES_OK_SELFSIGNED)));
    EXPECT_TRUE(endsWith(ending(false, true, false), getCertMsg(CE_VALIDITY_STATEMENT_PATH_NOTFULL)));
    // A name with a format directive is shown as it stands.
    s.timeInfo.signTime = true;
    // signTime had to be switched on again for this, since the name appears only in the phrase
    // about the signature.
    s.timeInfo.name = UniString(L"%ls%n%s.pdf");
    EXPECT_NE(MfcUICertDialog::getValidityText(s).wstr().find(L"\"%ls%n%s.pdf\""), std::wstring::npos);

    // A fresh record, so nothing set for the validity texts carries over. hasFullCertPath is not
    // touched before the first check, which relies on its initial value meaning an incomplete
    // path.
    CertStatusInfo q;
    q.QCStatus = true;
    EXPECT_EQ(MfcUICertDialog::getQualifiedText(q).wstr(),
              getCertMsg(CE_QUALIFIED_HASQC) + getCertMsg(CE_QUALIFIED_HASNOFULL));
    // The text is two independent sentences, one for QCStatus and one for the path. Both flags are
    // flipped here so that each sentence is seen in both forms.
    q.QCStatus = false;
    q.hasFullCertPath = true;
    EXPECT_EQ(MfcUICertDialog::getQualifiedText(q).wstr(),
              getCertMsg(CE_QUALIFIED_HASNOQC) + getCertMsg(CE_QUALIFIED_HASFULL));
}

// Computes the expected fingerprint directly with Crypto++, independently of the dialog code. Each
// byte becomes two uppercase hex digits and a blank, high half first: 0x3F gives "3F ". The blank
// also follows the last byte.
template <class Hash>
std::wstring digestText(const ByteBuffer& data)
{
    Hash hash;
    std::vector<unsigned char> digest(Hash::DIGESTSIZE);
    hash.CalculateDigest(digest.data(), data.data(), static_cast<size_t>(data.size()));
    static const wchar_t* hex = L"0123456789ABCDEF";
    std::wstring out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
        out += L' ';
    }
    return out;
}

TEST_F(CertRowsTest, FingerprintsAgreeWithCryptoPlusPlus)
{
    using Rows = std::vector<std::pair<std::wstring, std::wstring>>;
    // The hash is taken over the whole encoded certificate, signature included. SHA-1 always comes
    // first in these rows, and the hash belonging to the signature algorithm follows.
    const X509Certificate sha256 = fixtureCertificate("ee");
    EXPECT_EQ(MfcUICertDialog::fingerprintRows(sha256.encoded, sha256.signatureAlgorithm.algorithm.oid),
              Rows({{L"SHA-1", digestText<CryptoPP::SHA1>(sha256.encoded)},
                    {L"SHA-256", digestText<CryptoPP::SHA256>(sha256.encoded)}}));
    const std::wstring sha1Text = digestText<CryptoPP::SHA1>(sha256.encoded);
    // SHA-1 has 20 bytes at three characters each, which makes 60 and includes the trailing blank.
    // This guards the helper's own format.
    EXPECT_EQ(sha1Text.size(), 60u);
    EXPECT_EQ(sha1Text.back(), L' ');

    // Here the signature's hash is SHA-1 itself, so the row appears once and is not repeated.
    const X509Certificate sha1 = fixtureCertificate("sig-sha1");
    EXPECT_EQ(MfcUICertDialog::fingerprintRows(sha1.encoded, sha1.signatureAlgorithm.algorithm.oid),
              Rows({{L"SHA-1", digestText<CryptoPP::SHA1>(sha1.encoded)}}));
    // Crypto++ keeps MD5 in the namespace Weak, and its header demands the macro defined at the
    // top of the file before it is included.
    const X509Certificate md5 = fixtureCertificate("sig-md5");
    EXPECT_EQ(MfcUICertDialog::fingerprintRows(md5.encoded, md5.signatureAlgorithm.algorithm.oid)[1],
              Rows::value_type(L"MD5", digestText<CryptoPP::Weak::MD5>(md5.encoded)));
    // RSASSA-PSS names no hash getHashEnum knows: SHA-1 only.
    EXPECT_EQ(MfcUICertDialog::fingerprintRows(sha256.encoded, "1 2 840 113549 1 1 10").size(), 1u);
}

} // namespace
