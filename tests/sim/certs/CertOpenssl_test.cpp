// The fixture set checked by an independent party: the openssl command reads every fixture it
// can, verifies the standard ones under their issuers and refuses the broken ones. With
// CI=true a missing openssl fails these tests; elsewhere they are skipped.
#include "sim/certs/FixtureSet.h"
#include "support/CertTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace simcerts;

// Gives the tests one name for the shared generated set, held by reference so nothing is copied.
const FixtureSet& fixtures() { return FixtureSet::generated(); }

// The suite does its costly work once: it finds openssl and writes the PEM files before the first
// test, and both stay in static members that the tests only read.
class CertOpenssl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // When nothing is found, pemDir stays null as well. pem() and run() dereference these two
        // members, so they may be called only after SetUp has let the test through.
        openssl = certtest::findInPath("openssl");
        if (!openssl)
            return;
        pemDir = std::make_unique<certtest::TempDir>();
        for (const Fixture& f : fixtures().fixtures()) {
            // The broken fixtures are written too, since tests refer to children and issuers by
            // fixture name. The stream closes at the end of each round, so openssl later sees
            // complete files.
            std::ofstream out(pem(f.name));
            out << certtest::toPem(fixtures().der(f.name));
        }
    }

    // Removes the directory when the suite ends, not during static destruction at program exit.
    static void TearDownTestSuite() { pemDir.reset(); }

    // A fatal failure or a skip here keeps googletest from running the test body, which is what
    // protects the dereference of openssl in run().
    void SetUp() override
    {
        if (openssl)
            return;
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "the openssl command is missing (package openssl)";
        GTEST_SKIP() << "the openssl command is missing";
    }

    static certtest::RunResult run(std::vector<std::string> args)
    {
        // The path found earlier becomes argv[0], so every call uses the same binary. args is
        // taken by value, so the caller's list is unchanged.
        args.insert(args.begin(), *openssl);
        return certtest::run(args);
    }

    static std::string pem(const std::string& name) { return pemDir->path() + "/" + name + ".pem"; }

    // openssl takes -attime as seconds since 1970, not as certificate time text.
    static std::string epoch(const std::string& generalizedTime)
    {
        return std::to_string(certtest::epochOfGeneralizedTime(generalizedTime));
    }

    // openssl verify with the issuer as the trust anchor (-partial_chain), at the fixture's
    // verification time.
    static certtest::RunResult verifyUnderIssuer(const Fixture& f)
    {
        // The issuer must be in the set, or its PEM file does not exist; callers check that with
        // has() first. Without -partial_chain openssl would go on looking for a self-signed root.
        std::vector<std::string> args{"verify", "-partial_chain", "-CAfile", pem(f["issuer"])};
        // With no verifyTime openssl checks against the current clock.
        if (!f["verifyTime"].empty())
            args.insert(args.end(), {"-attime", epoch(f["verifyTime"])});
        args.push_back(pem(f.name));
        return run(args);
    }

    static inline std::optional<std::string> openssl;
    static inline std::unique_ptr<certtest::TempDir> pemDir;
};

TEST_F(CertOpenssl, FingerprintsEqualTheManifest)
{
    int read = 0;
    for (const Fixture& f : fixtures().fixtures()) {
        SCOPED_TRACE(f.name);
        const certtest::RunResult r =
            run({"x509", "-inform", "DER", "-in", fixtures().path(f.name), "-noout", "-fingerprint", "-sha1"});
        // The hash name before this word is spelled differently between openssl releases, so only
        // the constant part is searched for.
        const std::string marker = "Fingerprint=";
        const auto at = r.output.find(marker);
        if (r.exitCode != 0 || at == std::string::npos) {
            EXPECT_FALSE(f.yes("standard")) << "openssl does not read a standard fixture: " << r.output;
            continue;
        }
        // A SHA-1 value is 20 octets: 40 hex digits and 19 colons make 59 characters. The colons
        // then become blanks, "AB:CD" to "AB CD", to match the manifest's form.
        std::string fingerprint = r.output.substr(at + marker.size(), 59);
        std::replace(fingerprint.begin(), fingerprint.end(), ':', ' ');
        EXPECT_EQ(fingerprint, f["sha1"]);
        ++read;
    }
    // Unreadable fixtures are passed over above, so this floor keeps the test from succeeding with
    // hardly anything compared.
    EXPECT_GT(read, 100);
}

TEST_F(CertOpenssl, StandardFixturesVerifyUnderTheirIssuers)
{
    int verified = 0;
    for (const Fixture& f : fixtures().fixtures()) {
        if (!f.yes("standard") || !fixtures().has(f["issuer"]))
            continue;
        SCOPED_TRACE(f.name);
        const certtest::RunResult r = verifyUnderIssuer(f);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        ++verified;
    }
    EXPECT_GT(verified, 80);
}

TEST_F(CertOpenssl, WrongBlocksAndTheTamperedSignatureAreRefused)
{
    int refused = 0;
    for (const Fixture& f : fixtures().fixtures()) {
        if (f["signature"] != "bad" || !fixtures().has(f["issuer"]))
            continue;
        SCOPED_TRACE(f.name);
        const certtest::RunResult r = verifyUnderIssuer(f);
        EXPECT_NE(r.exitCode, 0);
        // A nonzero exit code alone could also come from an expired certificate or an unreadable
        // file; the message ties the refusal to the signature.
        EXPECT_NE(r.output.find("certificate signature failure"), std::string::npos) << r.output;
        ++refused;
    }
    // An exact count: adding or dropping a bad-signature fixture whose issuer is in the set means
    // changing this number.
    EXPECT_EQ(refused, 6);
}

TEST_F(CertOpenssl, EndEntitiesThatIssueLackCaRightsNotGoodSignatures)
{
    for (const char* issuer : {"ee-issuer-ku", "ee-issuer-bc"}) {
        SCOPED_TRACE(issuer);
        const std::string child = std::string(issuer) + "-child";
        // No -partial_chain here: the path has to run from the child through the end entity to
        // root, so that openssl judges the middle certificate as a CA.
        const certtest::RunResult r =
            run({"verify", "-CAfile", pem("root"), "-untrusted", pem(issuer), pem(child)});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.output.find("invalid CA certificate"), std::string::npos) << r.output;
        // Crypto++ accepts the same signature, which shows that the refusal is about CA rights
        // alone.
        EXPECT_TRUE(certtest::cryptoppVerifies(fixtures().der(child), fixtures().der(issuer), "sha256"));
    }
}

TEST_F(CertOpenssl, ChainModelCaIsExpiredAtThePinnedTimeOnly)
{
    const Fixture& ee = fixtures().get("chain-ee");
    const std::vector<std::string> chain{"verify", "-CAfile", pem("chain-root"), "-untrusted", pem("chain-ca")};
    // Only the time differs between the calls. The chain is copied each time, so an earlier
    // -attime does not remain in the arguments.
    auto at = [&](const std::string& time) {
        std::vector<std::string> args = chain;
        args.insert(args.end(), {"-attime", epoch(time), pem("chain-ee")});
        return run(args);
    };
    const certtest::RunResult pinned = at(ee["pinnedTime"]);
    EXPECT_NE(pinned.exitCode, 0);
    EXPECT_NE(pinned.output.find("certificate has expired"), std::string::npos) << pinned.output;
    const certtest::RunResult issued = at(ee["verifyTime"]);
    EXPECT_EQ(issued.exitCode, 0) << issued.output;
    // The end entity's DateOfCertGen lies inside the CA's period as well.
    const certtest::RunResult atCertGen = run({"verify", "-partial_chain", "-CAfile", pem("chain-root"), "-attime",
                                               epoch("20050520120000Z"), pem("chain-ca")});
    EXPECT_EQ(atCertGen.exitCode, 0) << atCertGen.output;
}

} // namespace
