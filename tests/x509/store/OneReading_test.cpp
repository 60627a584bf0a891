// One reading of every name value: over every certificate fixture, the real-world certificate
// corpus and the certificate and name fuzz seeds, what the viewer shows of an attribute is what
// the name constraints read, or both cannot read it (support TwoRoads.h). The builder chain table
// (CertStatusProof_test) checks each of its chains the same way.
#include "x509/cert/support/TwoRoads.h"

#include "asn1/ASN1Object.h"
#include "asn1/BaseException.h"
#include "catalogs/ManageLanguage.h"
#include "x509/cert/X509Certificate.h"

#include "support/TestData.h"

#include "sim/certs/FixtureSet.h"
#include "sim/corpus/CertificateCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class OneReading : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }

    // Checks one encoding read as a certificate; false when it is none.
    static bool checkCertificate(const std::string& der, const std::string& origin)
    {
        X509Certificate cert;
        const ByteBuffer bytes(reinterpret_cast<const BYTE*>(der.data()), static_cast<int>(der.size()));
        if (!cert.parse(bytes, false))
            return false;
        EXPECT_EQ(twoRoadsDisagreement(cert), "") << origin;
        return true;
    }
};

TEST_F(OneReading, EveryFixtureAndRealCertificate)
{
    int certificates = 0;
    for (const simcerts::Fixture& fixture : simcerts::FixtureSet::generated().fixtures()) {
        const simcerts::Bytes der = simcerts::FixtureSet::generated().der(fixture.name);
        certificates += checkCertificate(std::string(der.begin(), der.end()), fixture.name) ? 1 : 0;
    }
    EXPECT_GT(certificates, 20);
    for (const corpus::Source source : {corpus::Source::Vectors, corpus::Source::System}) {
        const corpus::Load& load = corpus::load(source);
        ASSERT_TRUE(load.error.empty()) << load.error;
        int read = 0;
        for (const corpus::Sample& sample : load.samples)
            read += checkCertificate(sample.der, sample.origin) ? 1 : 0;
        EXPECT_GT(read, 100) << corpus::nameOf(source);
    }
}

// The fuzz seeds: certificates, and names (a Name node alone) of the name readers' seeds and of
// the one-reading target's own.
TEST_F(OneReading, EveryFuzzSeed)
{
    int names = 0;
    for (const char* folder : {"x509_certificates", "x509_names", "x509_one_reading"}) {
        const std::filesystem::path corpus = std::filesystem::path(testDataPath("..")) / "fuzz" / folder / "corpus";
        ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string origin = entry.path().filename().string();
            if (checkCertificate(bytes, origin))
                continue;
            ASN1Object node;
            if (!node.parse(ByteBuffer(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()))))
                continue;
            Name name;
            try {
                name.parse(node);
            } catch (const BaseException&) {
                continue;
            }
            ++names;
            EXPECT_EQ(twoRoadsDisagreement("name", name), "") << origin;
        }
    }
    EXPECT_GT(names, 5);
}

} // namespace
