// The certificate parser through X509Certificate::parse and init: which shapes are read and which
// are refused, what a failed parse leaves, serial and key texts, encodings, node copies and the
// registration hook. Fixtures come from the test-certificate builder, expected values from its
// manifest.
#include "catalogs/ManageLanguage.h"
#include "x509/cert/CertParser.h"
#include "x509/cert/X509Certificate.h"

#include "support/CertificateDer.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace {

using simcerts::Bytes;
using simcerts::CertificateView;
namespace der = simcerts::der;

class CertificateParserTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// A certificate of the test CA whose SubjectPublicKeyInfo is given.
Bytes withKeyInfo(const Bytes& subjectPublicKeyInfo)
{
    simcerts::CertificateSpec spec = testCertificateSpec("Odd Key");
    spec.subjectPublicKeyInfo = subjectPublicKeyInfo;
    return signedByTestCa(spec);
}

// An rsaEncryption key whose BIT STRING holds `rsaPublicKey`.
Bytes rsaKeyInfo(const Bytes& rsaPublicKey)
{
    return der::sequence({der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()}), der::bitString(rsaPublicKey)});
}

// "ee" whose body's signature algorithm has a NULL with a length that runs past the end of the
// input.
Bytes elementPastTheEnd()
{
    Bytes bytes = fixtureDer("ee");
    const Bytes nullAfterSha256 = der::fromHex("01 01 0B 05 00");
    const auto at = std::search(bytes.begin(), bytes.end(), nullAfterSha256.begin(), nullAfterSha256.end());
    if (at == bytes.end())
        throw std::logic_error("no sha256WithRSAEncryption NULL in ee");
    at[4] = 0x84;  // four length octets follow: the next four octets of the body
    return bytes;
}

// "ee" with its extension list encoded as a primitive SEQUENCE inside [3]: the same content
// octets, which a lenient reader would take as a list without extensions.
Bytes primitiveExtensionList()
{
    const CertificateView ee(fixtureDer("ee"));
    std::vector<Bytes> body;
    for (const simcerts::DerNode& element : ee.body().elements())
        body.push_back(element.bytes());
    const simcerts::DerNode& field = ee.body().elements().back();
    if (!field.is(simcerts::TagClass::Context, 3) || field.size() != 1)
        throw std::logic_error("no extension field in ee");
    body.back() = der::explicitTag(3, der::tlv(0x10, field[0].content()));
    return der::sequence({der::sequence(body), ee.signatureAlgorithm().bytes(), der::bitString(ee.signatureValue())});
}

// A certificate of the test CA whose subject (or issuer) Name is the primitive SEQUENCE 10 of
// the same octets: a name of no RDNs to a lenient reader.
Bytes primitiveName(bool subject)
{
    simcerts::CertificateSpec spec = testCertificateSpec("Primitive Name");
    Bytes& name = subject ? spec.subject : spec.issuer;
    name[0] = 0x10;
    return signedByTestCa(spec);
}

// "ee" with the identifier octet of one element of its body (0 version, 1 serial, 2 signature
// algorithm, 3 issuer, 4 validity, 5 subject, 6 key, 7 extensions) replaced: the same tag number
// in another class, or in another form.
Bytes withBodyIdentifier(std::size_t index, std::uint8_t identifier)
{
    const CertificateView ee(fixtureDer("ee"));
    std::vector<Bytes> body;
    for (const simcerts::DerNode& element : ee.body().elements())
        body.push_back(element.bytes());
    body.at(index)[0] = identifier;
    return der::sequence({der::sequence(body), ee.signatureAlgorithm().bytes(), der::bitString(ee.signatureValue())});
}

Bytes versionThreeWithoutExtensions()
{
    return signedByTestCa(testCertificateSpec("No Extensions"));
}

Bytes octetStringExponent()
{
    const simcerts::TestKey& key = simcerts::fixtureKey("ee");
    return withKeyInfo(rsaKeyInfo(der::sequence({der::integerUnsigned(key.modulus()), der::octetString({0x01, 0x00, 0x01})})));
}

struct Accepted {
    const char* label;
    Bytes der;
    std::vector<int> versionNumbers;
    Bytes certificate;  // the certificate inside `der`
    bool hasExtensions;
};

TEST_F(CertificateParserTest, VersionOneAndThreeBodiesAndTheWrappedFormParse)
{
    const Accepted cases[] = {
        {"v3, 8 elements", fixtureDer("ee"), {2}, fixtureDer("ee"), true},
        {"v3, 7 elements", versionThreeWithoutExtensions(), {2}, versionThreeWithoutExtensions(), false},
        {"v1, 6 elements", fixtureDer("shape-v1"), {0}, fixtureDer("shape-v1"), false},
        {"SEQUENCE { OID, certificate }", fixtureDer("shape-wrapped"), {2}, fixtureDer("ee"), true},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.label);
        X509Certificate cert;
        ASSERT_TRUE(cert.parse(toBuffer(c.der), false));
        EXPECT_TRUE(cert.parsed);
        EXPECT_EQ(cert.tbs.versionNumbers, c.versionNumbers);

        // The node copies are the body's serial, issuer and subject elements (0, 2 and 4 of a
        // version 1 body), and the encodings are the octets read.
        const CertificateView view(c.certificate);
        EXPECT_EQ(encodingOf(cert.serialNumberNode), toBuffer(view.serial().bytes()));
        EXPECT_EQ(encodingOf(cert.issuerNode), toBuffer(view.issuer().bytes()));
        EXPECT_EQ(encodingOf(cert.subjectNode), toBuffer(view.subject().bytes()));
        EXPECT_TRUE(cert.serialNumberNode.parsed && cert.issuerNode.parsed && cert.subjectNode.parsed);
        EXPECT_EQ(cert.encoded, toBuffer(c.certificate));
        EXPECT_EQ(cert.tbsEncoded, toBuffer(view.body().bytes()));

        // The signature value keeps its unused-bits octet; its text has one digit per bit.
        const Bytes signature = view.signatureValue();
        EXPECT_EQ(cert.signatureValue.size(), static_cast<int>(signature.size()) + 1);
        EXPECT_EQ(cert.signatureText.size(), signature.size() * 8);
        EXPECT_EQ(cert.signatureAlgorithm.algorithm.oid, "1 2 840 113549 1 1 11");

        bool anySlot = false;
        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
            anySlot = anySlot || cert.tbs.extensions.slot(i) != nullptr;
        EXPECT_EQ(anySlot, c.hasExtensions);
        EXPECT_TRUE(cert.tbs.extensions.unknownExtensions.empty());
    }
}

TEST_F(CertificateParserTest, RefusedShapesGiveFalseWithParsedCleared)
{
    simcerts::CertificateSpec subjectUid = testCertificateSpec("Subject Unique Id");
    subjectUid.subjectUniqueId = Bytes{0x56, 0x78};
    const CertificateView ee(fixtureDer("ee"));
    const simcerts::TestKey& key = simcerts::fixtureKey("ee");
    const Bytes modulus = der::integerUnsigned(key.modulus());

    const std::pair<const char*, Bytes> cases[] = {
        {"v3 with 6 elements", fixtureDer("shape-v3-six-elements")},
        {"v3 with 9 elements", fixtureDer("shape-nine-elements")},
        {"v1 with 7 elements", fixtureDer("shape-v1-seven-elements")},
        {"v2", fixtureDer("shape-v2")},
        {"[1] in position 8", fixtureDer("shape-unique-id")},
        {"[2] in position 8", signedByTestCa(subjectUid)},
        {"third element no BIT STRING",
         der::sequence({ee.body().bytes(), ee.signatureAlgorithm().bytes(), der::octetString(ee.signatureValue())})},
        {"four elements", der::sequence({ee.body().bytes(), ee.signatureAlgorithm().bytes(),
                                         der::bitString(ee.signatureValue()), der::null()})},
        {"wrapper without OID", der::sequence({der::integer(1), fixtureDer("ee")})},
        {"DSA key", withKeyInfo(der::sequence({der::sequence({der::oid("1.2.840.10040.4.1")}), der::bitString({0x02, 0x01, 0x05})}))},
        {"RSAPublicKey of three INTEGERs", withKeyInfo(rsaKeyInfo(der::sequence({modulus, der::integer(65537), der::integer(1)})))},
        {"OCTET STRING exponent", octetStringExponent()},
        {"key octets no ASN.1", withKeyInfo(rsaKeyInfo({0xFF}))},
        {"primitive extension list", primitiveExtensionList()},
        {"primitive subject Name", primitiveName(true)},
        {"primitive issuer Name", primitiveName(false)},
        // A type is asked for in the universal class, a tagged field by its one identifier: the tag
        // number alone ([2] an INTEGER, APPLICATION 0 a version) reads nothing.
        {"serial a context-specific [2]", withBodyIdentifier(1, 0x82)},
        {"serial an APPLICATION 2", withBodyIdentifier(1, 0x42)},
        {"version an APPLICATION 0", withBodyIdentifier(0, 0x60)},
        {"version a PRIVATE 0", withBodyIdentifier(0, 0xE0)},
        {"signature algorithm an APPLICATION 16", withBodyIdentifier(2, 0x70)},
        {"validity a [16]", withBodyIdentifier(4, 0xB0)},
        {"key a PRIVATE 16", withBodyIdentifier(6, 0xF0)},
        {"extensions an APPLICATION 3", withBodyIdentifier(7, 0x63)},
        {"extensions a constructed universal 3", withBodyIdentifier(7, 0x23)},
    };
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        X509Certificate cert;
        EXPECT_FALSE(cert.parse(toBuffer(bytes), false));
        EXPECT_FALSE(cert.parsed);
        EXPECT_TRUE(cert.encoded.isEmpty());
    }
}

TEST_F(CertificateParserTest, ElementRunningPastTheInputIsRefused)
{
    // Neither the tree nor the certificate is read.
    ASN1Object tree;
    EXPECT_FALSE(tree.parse(toBuffer(elementPastTheEnd())));
    X509Certificate cert;
    EXPECT_FALSE(cert.parse(toBuffer(elementPastTheEnd()), false));
    EXPECT_FALSE(cert.parsed);
}

TEST_F(CertificateParserTest, MalformedRsaKeyLeavesItsMessageInTheErrorChain)
{
    CTX_SCOPE("test");
    X509Certificate cert;
    EXPECT_FALSE(cert.parse(toBuffer(octetStringExponent()), false));
    EXPECT_NE(errorChainText().find("RSAPublicKey has wrong asn1 syntax."), std::string::npos) << errorChainText();
}

TEST_F(CertificateParserTest, EmptyInputKeepsTheCertificateAndOtherFailuresShowNothingOld)
{
    X509Certificate cert;
    ASSERT_TRUE(cert.parse(toBuffer(fixtureDer("ee")), false));
    const std::string serial = cert.tbs.serialNumber;

    // Nothing to read: the certificate stays as it was, as it does for a tree that did not parse.
    EXPECT_FALSE(cert.parse(ByteBuffer(), false));
    EXPECT_FALSE(cert.init(ASN1Object(), false));
    EXPECT_TRUE(cert.parsed);
    EXPECT_EQ(cert.tbs.serialNumber, serial);
    EXPECT_EQ(cert.encoded, toBuffer(fixtureDer("ee")));

    // A failure at the key: the fields before it are the new certificate's, nothing after it
    // is left over from "ee".
    ASSERT_FALSE(cert.parse(toBuffer(octetStringExponent()), false));
    EXPECT_FALSE(cert.parsed);
    EXPECT_EQ(cert.tbs.serialNumber, "4660");
    EXPECT_EQ(cert.getSubjectLabel("2 5 4 3"), "Odd Key");
    EXPECT_TRUE(cert.tbs.subjectPublicKeyInfo.rsaKey.modulus.isEmpty());
    EXPECT_TRUE(cert.tbs.subjectPublicKeyInfo.algorithm.algorithm.oid.empty());
    EXPECT_TRUE(cert.tbs.extensions.keyUsage == nullptr);
    EXPECT_TRUE(cert.signatureText.empty());
    EXPECT_TRUE(cert.signatureValue.isEmpty());
    EXPECT_TRUE(encodingOf(cert.serialNumberNode).isEmpty());
    EXPECT_TRUE(encodingOf(cert.subjectNode).isEmpty());
    EXPECT_TRUE(cert.encoded.isEmpty() && cert.tbsEncoded.isEmpty());

    // Bytes that are no ASN.1: everything is reset.
    ASSERT_TRUE(cert.parse(toBuffer(fixtureDer("ee")), false));
    EXPECT_FALSE(cert.parse(toBuffer(der::fromHex("30 82 FF")), false));
    EXPECT_FALSE(cert.parsed);
    EXPECT_TRUE(cert.tbs.serialNumber.empty() && cert.tbs.serialNumberHex.empty());
    EXPECT_TRUE(cert.tbs.versionNumbers.empty());
    EXPECT_TRUE(cert.tbs.signature.algorithm.oid.empty());
    EXPECT_TRUE(cert.tbs.issuer.attributes.empty() && cert.tbs.subject.attributes.empty());
    EXPECT_TRUE(cert.tbs.validity.notBefore.empty());
    EXPECT_TRUE(cert.tbs.subjectPublicKeyInfo.rsaKey.modulus.isEmpty());
    EXPECT_TRUE(cert.signatureText.empty());
    EXPECT_TRUE(encodingOf(cert.issuerNode).isEmpty());
}

TEST_F(CertificateParserTest, SerialTextsAreTheManifests)
{
    for (const char* name : {"serial-00c35a", "serial-20-octets", "serial-high-bit", "serial-one-octet"}) {
        SCOPED_TRACE(name);
        X509Certificate cert;
        ASSERT_TRUE(cert.parse(toBuffer(fixtureDer(name)), false));
        EXPECT_EQ(cert.getSerialNumber(false, true), manifestValue(name, "serial"));
        EXPECT_EQ(cert.getSerialNumber(true, false), manifestValue(name, "serialHex"));
    }
    X509Certificate cert;
    ASSERT_TRUE(cert.parse(toBuffer(fixtureDer("serial-00c35a")), false));
    EXPECT_EQ(cert.tbs.serialNumber, "50010");
    EXPECT_EQ(cert.tbs.serialNumberHex, "00 C3 5A");
    EXPECT_EQ(cert.getSerialNumber(true, true), "00C35A");
}

TEST_F(CertificateParserTest, KeyRecordsByAlgorithm)
{
    struct Row {
        const char* fixture;
        int variant;
        const char* keySizeText;
        int bits;
    };
    const Row rows[] = {
        {"ee", RSAPublicKey::RSA_ENCRYPTION, "256", 2048},
        {"key-rsa-x509-size", RSAPublicKey::X509_WITH_SIZE, "1024", 1024},  // the INTEGER parameter
        {"key-rsa-x509-null", RSAPublicKey::X509_WITH_SIZE, "128", 1024},   // modulus octets
        {"key-rsa-oiw", RSAPublicKey::OIW, "128", 1024},
        {"rsa1976-root", RSAPublicKey::RSA_ENCRYPTION, "247", 1976},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        X509Certificate cert;
        ASSERT_TRUE(cert.parse(toBuffer(fixtureDer(row.fixture)), false));
        const SubjectPublicKeyInfo& info = cert.tbs.subjectPublicKeyInfo;
        EXPECT_TRUE(info.isRSA());
        EXPECT_EQ(info.rsaKey.variant, row.variant);
        EXPECT_EQ(info.rsaKey.keySizeText, row.keySizeText);
        EXPECT_EQ(info.getKeySize(), row.bits);
        ByteBuffer modulus = info.rsaKey.modulus;
        modulus.removeLeadingZeros();
        EXPECT_EQ(modulus, toBuffer(simcerts::fixtureKey(manifestValue(row.fixture, "key")).modulus()));
    }

    X509Certificate ec;
    ASSERT_TRUE(ec.parse(toBuffer(fixtureDer("key-ec-p256")), false));
    EXPECT_TRUE(ec.tbs.subjectPublicKeyInfo.isEC());
    EXPECT_EQ(ec.tbs.subjectPublicKeyInfo.getKeySize(), 256);
    EXPECT_EQ(ec.tbs.subjectPublicKeyInfo.ecPublicKeyInfo, toBuffer(fixtureKeyInfo("key-ec-p256")));
}

TEST_F(CertificateParserTest, EncodingsAreTheOctetsReadEvenWithLongLengths)
{
    const CertificateView ee(fixtureDer("ee"));
    const Bytes body = der::withLongLength(ee.body().bytes(), 4);
    const Bytes certificate = der::withLongLength(
        der::sequence({body, ee.signatureAlgorithm().bytes(), der::bitString(ee.signatureValue())}), 3);
    X509Certificate cert;
    ASSERT_TRUE(cert.parse(toBuffer(certificate), false));
    EXPECT_EQ(cert.encoded, toBuffer(certificate));
    EXPECT_EQ(cert.tbsEncoded, toBuffer(body));
}

TEST_F(CertificateParserTest, DigestOfTheBodysSignatureAlgorithm)
{
    const std::pair<const char*, const char*> rows[] = {
        {"ee", "2 16 840 1 101 3 4 2 1"},       // sha256WithRSAEncryption
        {"sig-sha1", "1 3 14 3 2 26"},
        {"sig-sha512", "2 16 840 1 101 3 4 2 3"},
    };
    for (const auto& [fixture, digest] : rows) {
        SCOPED_TRACE(fixture);
        X509Certificate cert;
        ASSERT_TRUE(cert.parse(toBuffer(fixtureDer(fixture)), false));
        EXPECT_EQ(cert.getDigestOid(), digest);
        EXPECT_EQ(cert.digestOid, digest);
    }
}

TEST_F(CertificateParserTest, VersionFieldsGiveTheirIntegers)
{
    const std::pair<Bytes, std::vector<int>> rows[] = {
        {der::explicitTag(0, der::integer(2)), {2}},
        {der::tlv(0xA0, der::concat({der::integer(2), der::null(), der::integer(7)})), {2, 7}},
        {der::explicitTag(0, der::integerUnsigned(der::fromHex("01 00 00 00 00 00"))), {INT_MAX}},
        {der::explicitTag(0, der::null()), {}},
        {der::integer(0x1234), {0}},  // the serial number of a version 1 body
    };
    for (const auto& [field, numbers] : rows) {
        std::vector<int> out{99};
        CertParser::parseVersion(toTree(field), out);
        EXPECT_EQ(out, numbers) << der::toHex(field);
    }
    std::vector<int> out;
    EXPECT_THROW(CertParser::parseVersion(toTree(der::octetString({0x02})), out), CertParseError);
}

// The registration step, observed through the hook the certificate store installs.
class RegistrationTest : public CertificateParserTest {
protected:
    struct Call {
        bool parsed;
        int encodedSize;
    };
    static std::vector<Call>& calls()
    {
        static std::vector<Call> list;
        return list;
    }
    static void record(X509Certificate& cert) { calls().push_back({cert.parsed, cert.encoded.size()}); }
    static void refuse(X509Certificate&) { throw std::runtime_error("store failure"); }

    void SetUp() override
    {
        calls().clear();
        previous = CertParser::setStoreRegistration(&record);
    }
    void TearDown() override { CertParser::setStoreRegistration(previous); }

    CertParser::StoreRegistration previous = nullptr;
};

TEST_F(RegistrationTest, OnlyCompleteParsesAskedForReachTheStore)
{
    X509Certificate cert;
    ASSERT_TRUE(cert.parse(toBuffer(fixtureDer("ee")), false));
    EXPECT_TRUE(calls().empty());

    ASSERT_FALSE(cert.parse(toBuffer(octetStringExponent()), true));
    ASSERT_FALSE(cert.parse(toBuffer(fixtureDer("shape-v2")), true));
    EXPECT_TRUE(calls().empty());

    ASSERT_TRUE(cert.parse(toBuffer(fixtureDer("ee")), true));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_TRUE(calls()[0].parsed);
    EXPECT_EQ(calls()[0].encodedSize, static_cast<int>(fixtureDer("ee").size()));

    // The wrapped form registers once for the inner and once for the outer reading.
    calls().clear();
    ASSERT_TRUE(cert.init(toTree(fixtureDer("shape-wrapped")), true));
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(RegistrationTest, AFailingRegistrationFailsTheParse)
{
    CertParser::setStoreRegistration(&refuse);
    X509Certificate cert;
    EXPECT_FALSE(cert.parse(toBuffer(fixtureDer("ee")), true));
    EXPECT_FALSE(cert.parsed);
}

} // namespace
