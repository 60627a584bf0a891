// The certificate parser on every fixture of the builder's set, and on every truncation and
// single-octet change of a few of them: each input gives true or false, never an abort, an
// escaping exception or a sanitizer report, and a parsed certificate keeps its promises
// (CertificateExercise.h).
#include "catalogs/ManageLanguage.h"
#include "crypto/HashDigest.h"
#include "x509/cert/X509Certificate.h"

#include "support/Bytes.h"
#include "support/CertificateDer.h"
#include "support/CertificateExercise.h"
#include "support/Mutations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

class CertificateRobustnessTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

std::string sha1Text(const ByteBuffer& data)
{
    ByteBuffer digest;
    computeSha1(digest, data);
    return hexText(digest);
}

TEST_F(CertificateRobustnessTest, EveryFixtureParsesAsItsManifestSays)
{
    // Shapes the parser refuses, and keys on curves outside its table.
    const std::set<std::string> refused = {
        "shape-v2",         "shape-unique-id", "shape-nine-elements", "shape-v3-six-elements", "shape-v1-seven-elements",
        "key-ec-p384",      "key-ec-brainpool", "key-ec-explicit",    "key-ec-unknown",
    };
    const simcerts::FixtureSet& set = simcerts::FixtureSet::generated();
    int parsed = 0;
    for (const simcerts::Fixture& fixture : set.fixtures()) {
        SCOPED_TRACE(fixture.name);
        const ByteBuffer der = toBuffer(set.der(fixture.name));
        EXPECT_EQ(exerciseCertificateParser(der), "");
        X509Certificate cert;
        const bool expected = fixture["kind"] == "certificate" && refused.count(fixture.name) == 0;
        ASSERT_EQ(cert.parse(der, false), expected);
        if (!expected)
            continue;
        ++parsed;
        EXPECT_EQ(sha1Text(cert.encoded), fixture["sha1"]);
        EXPECT_EQ(sha1Text(cert.tbsEncoded), fixture["bodySha1"]);
        EXPECT_EQ(cert.getSerialNumber(false, false), fixture["serial"]);
        EXPECT_EQ(cert.getSerialNumber(true, false), fixture["serialHex"]);
        // RSA sizes count whole octets; the c2tnb191v1 key cannot be imported and has size 0.
        const int bits = std::stoi(fixture["keyBits"]);
        const int keySize = fixture["keyType"] == "rsa" ? (bits + 7) / 8 * 8 : fixture["key"] == "ec-c2" ? 0 : bits;
        EXPECT_EQ(cert.tbs.subjectPublicKeyInfo.getKeySize(), keySize);
    }
    EXPECT_GT(parsed, 100);
}

// The positions of the identifier and length octets of every element of a tree parsed from
// offset `start`: the octets that decide the shapes the certificate parser tests.
void headerPositions(const ASN1Object& node, int start, std::vector<int>& out)
{
    const int header = node.identifierOctets.size() + node.lengthOctets.size();
    for (int i = 0; i < header; ++i)
        out.push_back(start + i);
    int childStart = start + header;
    for (int i = 0; i < node.childCount(); ++i) {
        const ASN1Object& child = *node[i];
        headerPositions(child, childStart, out);
        childStart += encodingOf(child).size();
    }
}

// Fixtures that reach different paths of the parser: a version 1 body, the wrapped form, the
// German alternative names, an elliptic-curve key, and QC statements with a limit. The sweep
// changes the element headers only; the value decoders have sweeps of their own.
class CertificateMutationTest : public CertificateRobustnessTest, public testing::WithParamInterface<const char*> {};

TEST_P(CertificateMutationTest, EveryVariantGivesAResult)
{
    const ByteBuffer der = toBuffer(fixtureDer(GetParam()));
    std::vector<int> positions;
    headerPositions(toTree(fixtureDer(GetParam())), 0, positions);
    int failures = 0;
    const auto check = [&](const ByteBuffer& variant) {
        const std::string failure = exerciseCertificateParser(variant);
        if (!failure.empty() && ++failures <= 5)
            ADD_FAILURE() << failure << "\n" << hexText(variant);
    };
    forEachSampledTruncation(der, check);
    forEachChangeAt(der, positions, check);
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CertificateMutationTest,
                         testing::Values("shape-v1", "shape-wrapped", "san-german", "ec-child", "qc-limit-eur"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
