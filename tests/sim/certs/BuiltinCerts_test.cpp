// The checked-in stand-in for the built-in certificates (resources "certs" 201 to 277).
#include "sim/certs/BuiltinSetGenerator.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/DerNode.h"
#include "sim/certs/FixtureSet.h"
#include "support/CertTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace {

using namespace simcerts;

constexpr const char* kKeyUsage = "2.5.29.15";
constexpr const char* kBasicConstraints = "2.5.29.19";

std::map<int, Bytes> loadBuiltinSet()
{
    std::map<int, Bytes> set;
    for (const auto& item : std::filesystem::directory_iterator(FixtureSet::builtinDirectory())) {
        if (item.path().extension() != ".der")
            continue;
        set[std::stoi(item.path().stem().string())] = readFileBytes(item.path().string());
    }
    return set;
}

// Searches the raw octets without parsing, so the needle is found in whichever name attribute
// holds it, provided its string type stores one octet per character.
bool contains(const Bytes& haystack, const std::string& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The files are read once, before the first test of the suite, and shared by the tests, which must
// therefore leave the map unchanged.
class BuiltinCerts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { set = loadBuiltinSet(); }
    static inline std::map<int, Bytes> set;
};

TEST_F(BuiltinCerts, SeventySixFilesOverTheIdsWithOneGap)
{
    // The ids 201 to 277 are 77 numbers. With exactly one missing, 76 entries also prove that no
    // file lies outside the range.
    ASSERT_EQ(set.size(), 76u);
    std::vector<int> missing;
    for (int id = BuiltinSetGenerator::kFirstId; id <= BuiltinSetGenerator::kLastId; ++id)
        if (!set.count(id))
            missing.push_back(id);
    EXPECT_EQ(missing, std::vector<int>{BuiltinSetGenerator::kMissingId});
    EXPECT_EQ(set.begin()->first, 201);
    EXPECT_EQ(set.rbegin()->first, 277);
}

TEST_F(BuiltinCerts, OnlyTheFirstLacksCaRights)
{
    for (const auto& [id, der] : set) {
        SCOPED_TRACE(id);
        const CertificateView view(der);
        // The first element of the certificate body is the version in its context tag 0. Without
        // it the serial number's 02 would stand here.
        EXPECT_EQ(DerNode::parse(der)[0][0].firstOctet(), 0xA0) << "version 3";
        const auto keyUsage = view.extensionValue(kKeyUsage);
        // Fatal, because the value is dereferenced below.
        ASSERT_TRUE(keyUsage);
        EXPECT_TRUE(view.extensionValue("2.5.29.14")) << "subject key identifier";
        EXPECT_TRUE(view.extensionValue("2.5.29.35")) << "authority key identifier";
        const auto constraints = view.extensionValue(kBasicConstraints);
        // CA rights default to false, so both a missing extension and an empty SEQUENCE count as
        // none. The size is checked before the first element is read.
        const bool ca = constraints && constraints->size() > 0 && (*constraints)[0].booleanValue();
        if (id == 201) {
            EXPECT_TRUE(keyUsage->bit(0) && keyUsage->bit(1)) << "digitalSignature and nonRepudiation";
            EXPECT_FALSE(keyUsage->bit(5));
            EXPECT_FALSE(ca);
        } else {
            EXPECT_TRUE(keyUsage->bit(5) && keyUsage->bit(6)) << "keyCertSign and cRLSign";
            EXPECT_TRUE(ca);
        }
    }
}

TEST_F(BuiltinCerts, EverySignatureVerifiesUnderItsIssuerInTheSet)
{
    // Filled completely before any signature is checked, since an issuer may have a higher id than
    // the certificate it signed. If two certificates shared a subject, the higher id would win.
    std::map<Bytes, int> bySubject;
    for (const auto& [id, der] : set)
        bySubject[CertificateView(der).subject().bytes()] = id;
    int roots = 0;
    std::set<int> issuersUsed;
    for (const auto& [id, der] : set) {
        SCOPED_TRACE(id);
        const CertificateView view(der);
        const Bytes issuer = view.issuer().bytes();
        // Stops before the lookup below, where operator[] would insert id 0 for an unknown issuer
        // and set.at would then throw.
        ASSERT_TRUE(bySubject.count(issuer)) << "issuer not in the set";
        const int issuerId = bySubject[issuer];
        if (issuerId == id)
            ++roots; // self-signed: issuer DER equals subject DER
        issuersUsed.insert(issuerId);
        EXPECT_TRUE(certtest::cryptoppVerifies(der, set.at(issuerId), "sha256"));
    }
    // The bounds leave the exact number open: at least five roots, and at most 74 of the 76, so at
    // least two certificates hang under another one.
    EXPECT_GE(roots, 5);
    EXPECT_LT(roots, 75);
}

TEST_F(BuiltinCerts, SubjectsCarryTheTestMarkerAndTheExpectedIssuers)
{
    std::set<std::string> countries;
    int regulatorRoots = 0;
    for (const auto& [id, der] : set) {
        SCOPED_TRACE(id);
        const CertificateView view(der);
        const Bytes subject = view.subject().bytes();
        EXPECT_TRUE(contains(subject, BuiltinSetGenerator::kTestMarker));
        // An RDN is a SET of attributes: rdn[0] is its first attribute, rdn[0][0] the type and
        // rdn[0][1] the value.
        for (const DerNode& rdn : view.subject().elements()) {
            if (rdn[0][0].oidText() == "2.5.4.6")
                countries.insert(rdn[0][1].stringValue());
            // The three forms the regulator test knows: ö as T.61 or UTF-8, oe, and RegTP.
            if (rdn[0][0].oidText() == "2.5.4.10" && subject == view.issuer().bytes()) {
                // The value comes back as its stored octets, not converted to one character set,
                // which is why the T.61 and UTF-8 spellings are compared separately.
                const std::string org = rdn[0][1].stringValue();
                if (org == "Regulierungsbeh\xC8orde f\xC8ur Telekommunikation und Post"
                    || org == "Regulierungsbehoerde f\xC3\xBCr Telekommunikation und Post" || org == "RegTP")
                    ++regulatorRoots;
            }
        }
    }
    EXPECT_EQ(regulatorRoots, 3);
    // Exact, so a subject with a further country fails the test even if both of these are present.
    EXPECT_EQ(countries, (std::set<std::string>{"AT", "DE"}));
}

} // namespace
