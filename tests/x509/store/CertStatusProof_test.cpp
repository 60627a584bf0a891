// The certificate status proof over chains of the test-certificate builder, with the clock
// pinned: roots, the shell and the chain model, broken paths, attribute certificates, the model
// choice and the qualification by a regulator root or by compliance statements, the compare
// mode, the copies of the record, the algorithm rating and unreadable validity periods.
#include "x509/store/CertStatusProof.h"
#include "x509/store/IssuerRules.h"
#include "x509/store/ProofCache.h"

#include "catalogs/ManageLanguage.h"
#include "support/FixedClock.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"
#include "support/StoreTest.h"
#include "support/TraceCapture.h"
#include "x509/cert/support/TwoRoads.h"

#include "sim/certs/CertificateView.h"
#include "sim/certs/Der.h"
#include "sim/certs/FixtureSet.h"
#include "sim/certs/NameBuilder.h"
#include "sim/corpus/CertificateCorpus.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/SignatureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace ext = simcerts::ext;
using simcerts::Bytes;
using simcerts::CertTime;

// The time of the fixture's clock, 2008-01-01 00:00:00 UTC, as the proof writes its time of
// interest. Tests that pass an empty TimeItem expect this text, so it has to move together with
// the clock member below and with the epoch seconds 1199145600 that OpenSSL gets.
constexpr const char* PINNED = "20080101000000Z";

// A certificate body for `subject` with the fixture key `key`, issued under the name `issuer`.
simcerts::CertificateSpec specOf(const Bytes& issuer, const Bytes& subject, const std::string& key,
                                 std::vector<Bytes> extensions = {})
{
    simcerts::CertificateSpec spec;
    // The octets 46 01 are 0x46 * 256 + 1 = 17921, the number in expected trace texts such as
    // "Palvorin Leaf/serial=17921". Changing them breaks those texts. Tests that must tell two
    // certificates of one name apart in the trace overwrite the serial.
    spec.serial = {0x46, 0x01};
    spec.issuer = issuer;
    spec.subject = subject;
    // The default period, 2003-01-01 to 2030-12-31, contains the pinned 2008 and the 2010 to which
    // one test moves the clock. A certificate built from here therefore fails by its dates only
    // where a test sets other ones.
    spec.notBefore = CertTime::utc("030101000000Z");
    spec.notAfter = CertTime::utc("301231235959Z");
    spec.subjectPublicKeyInfo = simcerts::fixtureKey(key).subjectPublicKeyInfo();
    spec.extensions = std::move(extensions);
    return spec;
}

// The signing key is chosen apart from the issuer name and from the subject's key. That one
// freedom makes ordinary children (the issuer's key signs), self-signed roots (the same key name
// in the spec and here) and a rollover certificate, which carries one key and is signed by another
// under the same name.
X509Certificate signedBy(const simcerts::CertificateSpec& spec, const std::string& signer)
{
    return certificateOf(simcerts::buildCertificate(spec, simcerts::fixtureKey(signer)));
}

// The certificate built from these fields, with its notAfter written as an INTEGER of the same octets.
X509Certificate withIntegerNotAfter(simcerts::CertificateSpec spec, const std::string& signer)
{
    const simcerts::TestKey key = simcerts::fixtureKey(signer);
    // The body is changed before it is signed. Patching a finished certificate would break its
    // signature, while the test that uses this helper wants a good signature together with a bad
    // date: it expects signatureStatusHD to be true.
    Bytes body = simcerts::certificateBody(spec, simcerts::signatureAlgorithm(key));
    const Bytes notAfter = spec.notAfter.der();
    // Searches for the complete encoded notAfter, identifier and length included. The notBefore of
    // specOf has other digits, so the first hit is the notAfter itself.
    const auto at = std::search(body.begin(), body.end(), notAfter.begin(), notAfter.end());
    EXPECT_NE(at, body.end());
    // Without a hit there is nothing to write: the end iterator must not be dereferenced, and the
    // expectation above has already failed the test. With one, the identifier octet alone changes
    // from UTCTime (hex 17) to INTEGER (02). Length and content stay, so the enclosing lengths
    // still fit.
    if (at != body.end())
        *at = 0x02;
    return certificateOf(simcerts::signedStructure(body, simcerts::sign(key, body)));
}

// Makes the root a regulator root by its certificate fingerprint, through the test seam.
void regulatorByFingerprint(const X509Certificate& root)
{
    // getFingerprints fills both texts in one call, so a variable for the second is needed
    // although the first alone is registered below.
    UniString whole;
    UniString body;
    root.getFingerprints(whole, body);
    // The list this adds to is static, so an entry outlives the test object. TearDown clears it,
    // and tests that loop over rows clear it at the start of each round; otherwise a later root
    // could count as a regulator root by leftover.
    X509Certificate::addRegTPTestFingerprint(RegulatorFingerprintList::FIRST_GROUP, whole.getAnsiString());
}

std::vector<std::string> labels(const ManagerCertEntryList& path)
{
    std::vector<std::string> out;
    // Iterating the list yields pointers to the reference-counted handles, hence the two
    // dereferences: one for the pointer, one for the handle.
    for (const RP<ManagerCertEntry>* element : path)
        out.push_back((*element)->cert.getSubjectLabel("2 5 4 3"));
    return out;
}

// Runs each test against a store of its own with the clock pinned. Certificates enter in two ways:
// install puts an issuer into the cache, where the path search can find it, and lookUp fetches the
// entry of the certificate under test as the views do. The entry then carries the status record
// and path that proofs write.
class CertStatusProofTest : public StoreTest {
protected:
    // The expected texts are German, for instance "(nicht lesbar)" and "geeignet bis". The catalog
    // is loaded once for the suite and not per test, so a test that switches the language has to
    // switch it back.
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
    void TearDown() override
    {
        // Regulator fingerprints are static state of X509Certificate. Clearing them here keeps a
        // root registered by one test from turning the next test's shell model into the chain
        // model.
        X509Certificate::clearRegTPTestFingerprints();
        StoreTest::TearDown();
    }

    // A built-in certificate: into the store's cache.
    RP<ManagerCertEntry> install(const X509Certificate& cert)
    {
        // addCert hands the entry back through its second parameter. Tests keep it in order to
        // read the issuer's own record after a proof of the certificate below it.
        RP<ManagerCertEntry> entry;
        manager()->addCert(cert, entry);
        return entry;
    }
    RP<ManagerCertEntry> install(const std::string& fixture) { return install(fixtureCert(fixture)); }
    // The entry the views look up for a certificate.
    RP<ManagerCertEntry> lookUp(const X509Certificate& cert)
    {
        RP<ManagerCertEntry> entry;
        manager()->getOrAddEntry(entry, cert, true, true);
        return entry;
    }
    RP<ManagerCertEntry> lookUp(const std::string& fixture) { return lookUp(fixtureCert(fixture)); }

    // A member, so it is constructed with the test object and the time is already pinned when
    // SetUp runs. Tests move it with advance, or put a second FixedClock over it for the rest of
    // their body.
    FixedClock clock{FixedClock::fromUtc(2008, 1, 1, 0, 0, 0)};
};

// --- roots ----------------------------------------------------------------------------------------

TEST_F(CertStatusProofTest, ASelfSignedRootIsItsOwnPath)
{
    const X509Certificate cert = fixtureCert("root");
    RP<ManagerCertEntry> entry = install(cert);
    // The braces matter: with round brackets around TimeItem() this line would declare a function
    // and not an object. The empty TimeItem leaves the time of interest to the clock, which gives
    // PINNED below.
    CertStatusProof proof{TimeItem()};
    CertStatusInfo status;
    ManagerCertEntryList path;
    // The return value says that the proof could be carried out, not that the certificate is good.
    // The verdict is in the status record, which is why tests of bad certificates assert true here
    // as well.
    ASSERT_TRUE(proof.proofCertificate(entry, status, path));
    EXPECT_TRUE(status.isSelfSigned);
    EXPECT_TRUE(status.hasFullCertPath);
    EXPECT_TRUE(status.certStatusIsProofed);
    EXPECT_TRUE(status.signatureStatus);
    EXPECT_TRUE(status.signatureStatusHD);
    EXPECT_EQ(status.validityResult, CertStatusInfo::INSIDE_PERIOD);
    // For a certificate that is its own path, the result along the path (the field ending in HD)
    // can be no other than its own result.
    EXPECT_EQ(status.validityResultHD, status.validityResult);
    EXPECT_TRUE(status.validityStatusHD);
    EXPECT_TRUE(status.trusted);
    EXPECT_EQ(status.pathStatus, CertStatusInfo::PATH_OK);
    // The path lists the issuers above a certificate and leaves out the certificate itself. A root
    // has none above it, so the list stays empty although hasFullCertPath is true.
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(status.timeInfo.timeToCheckAgainst, PINNED);
}

// The root's own signature is checked once per entry: a later proof gives the same answer,
// for a good signature and for a broken one (whose certificate then ends no path).
TEST_F(CertStatusProofTest, TheRootsOwnSignatureGivesTheSameAnswerEveryTime)
{
    simcerts::Bytes broken = fixtureBytes("root");
    // The last octet of a certificate belongs to the signature value. Flipping one bit of it
    // leaves the structure and the signed body intact, so the certificate still parses and just
    // its signature fails.
    broken.back() ^= 0x01;
    const struct {
        const char* what;
        X509Certificate cert;
        bool good;
    } cases[] = {{"good", fixtureCert("root"), true}, {"broken", certificateOf(broken), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RP<ManagerCertEntry> entry = install(c.cert);
        // Two rounds with a new proof object each, over one entry. The first round has to compute
        // the signature check, the second may take what the entry kept; a result stored wrongly,
        // or stored for good signatures alone, shows in the second.
        for (int round = 0; round < 2; ++round) {
            CertStatusProof proof{TimeItem()};
            CertStatusInfo status;
            ManagerCertEntryList path;
            ASSERT_TRUE(proof.proofCertificate(entry, status, path));
            // For the broken root this is false although issuer and subject name are equal. Being
            // self-signed is decided by the signature and not by the names, so a damaged root is
            // no path end either.
            EXPECT_EQ(status.isSelfSigned, c.good);
            EXPECT_EQ(status.hasFullCertPath, c.good);
            EXPECT_EQ(status.signatureStatus, c.good);
            EXPECT_EQ(status.signatureStatusHD, c.good);
        }
    }
}

// A certificate whose issuer name is its own subject name but which another key signed (a key
// rollover's "old with new") ends no path: it is a link whose issuer is searched like any other.
TEST_F(CertStatusProofTest, ASelfIssuedCertificateUnderAnotherKeyIsNoRoot)
{
    // Subject and issuer are both the root's name, but the certificate carries the key "ca" and is
    // signed with the key "root". By names alone it looks like a root.
    const X509Certificate rollover = signedBy(specOf(subjectOf("root"), subjectOf("root"), "ca", caExtensions()), "root");
    ASSERT_FALSE(manager()->verifySignatureByParent(rollover, rollover));

    // Alone it has no issuer.
    RP<ManagerCertEntry> entry = install(rollover);
    // With the root absent, the proof has to report a missing issuer. Taking the equal names for a
    // path end would make hasFullCertPath true here.
    CertStatusProof alone{TimeItem()};
    CertStatusInfo status;
    ManagerCertEntryList path;
    ASSERT_TRUE(alone.proofCertificate(entry, status, path));
    EXPECT_FALSE(status.isSelfSigned);
    EXPECT_FALSE(status.hasFullCertPath);
    EXPECT_FALSE(status.signatureStatus);
    EXPECT_FALSE(status.trusted);

    // With the root that signed it, the path goes on to that root.
    RP<ManagerCertEntry> root = install("root");
    // The same entry is proofed again, into the same status and path variables, after its issuer
    // has arrived in the store. The negative answer of the first proof must not stick to the
    // entry.
    CertStatusProof withRoot{TimeItem()};
    ASSERT_TRUE(withRoot.proofCertificate(entry, status, path));
    EXPECT_FALSE(status.isSelfSigned);
    EXPECT_TRUE(status.hasFullCertPath);
    EXPECT_TRUE(status.signatureStatusHD);
    EXPECT_TRUE(status.trusted);
    // Asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(path.count(), 1);
    // Compares the handles, so the path has to hold the very entry the store gave for the root and
    // not another entry of an equal certificate.
    EXPECT_TRUE(path[0] == root);
}

TEST_F(CertStatusProofTest, ARootOnlyACardSuppliedIsNotTrusted)
{
    // The parser's registration refuses self-signed card certificates.
    X509Certificate fromCard;
    // The second argument is true here and false where the tests parse ordinary certificates: it
    // marks the certificate as one that came from a card.
    ASSERT_TRUE(fromCard.parse(toBuffer(fixtureBytes("root-card")), true));
    CertStatusProof proof{TimeItem()};
    CertStatusInfo status;
    // getCertStatus starts from a certificate and not from an entry, so it serves certificates the
    // store does not hold. It has no return value; the verdict is in the record.
    proof.getCertStatus(fromCard, status);
    EXPECT_TRUE(status.isSelfSigned);
    EXPECT_TRUE(status.signatureStatus);
    EXPECT_TRUE(status.hasFullCertPath);
    // Signature and path are complete and trust is still refused: trusted depends on where the
    // root came from and does not follow from the other flags.
    EXPECT_FALSE(status.trusted);
    // Asking for the status must not register the certificate by the way. Both lists of the store
    // have to be empty afterwards, or the next question would find the card's root as a stored
    // one.
    EXPECT_EQ(store().cacheCerts.count(), 0);
    EXPECT_EQ(store().otherCerts.count(), 0);
}

// --- the shell and the chain model ---------------------------------------------------------------

TEST_F(CertStatusProofTest, ShellModelIntersectsThePeriodsAlongThePath)
{
    RP<ManagerCertEntry> root = install("root");  // 2000 .. 2049
    RP<ManagerCertEntry> ca = install("ca");      // 2001 .. 2045
    // The end entity's period, 2002-06-01 to 2047-01-01, starts later than its CA's and ends later
    // too. So each end of the intersection comes from a different certificate, and taking either
    // period whole would fail the checks below.
    simcerts::CertificateSpec spec = specOf(subjectOf("ca"), testName("Shell Model End Entity"), "ee");
    spec.notBefore = CertTime::utc("020601000000Z");
    spec.notAfter = CertTime::utc("470101000000Z");
    RP<ManagerCertEntry> ee = lookUp(signedBy(spec, "ca"));

    CertStatusProof proof{TimeItem()};
    // One call fills the records of the whole path. The loop below reads the statuses of root and
    // CA, which no proof was asked for directly.
    ASSERT_TRUE(proof.proofEntry(ee));
    EXPECT_EQ(proof.getModel(), CertStatusProof::MODEL_SHELL);
    for (const RP<ManagerCertEntry>& entry : {root, ca, ee}) {
        const CertStatusInfo& status = *entry->getStatus();
        SCOPED_TRACE(entry->cert.getSubjectLabel("2 5 4 3"));
        EXPECT_TRUE(status.certStatusIsProofed);
        EXPECT_EQ(status.validityResult, CertStatusInfo::INSIDE_PERIOD);
        EXPECT_EQ(status.validityResultHD, CertStatusInfo::INSIDE_PERIOD);
        EXPECT_TRUE(status.validityStatusHD);
        EXPECT_TRUE(status.signatureStatusHD);
        EXPECT_TRUE(status.hasFullCertPath);
        EXPECT_TRUE(status.trusted);
        EXPECT_TRUE(status.timeInfo.schale);
        EXPECT_EQ(status.timeInfo.timeToCheckAgainst, PINNED);
    }
    const CertStatusInfo& eeStatus = *ee->getStatus();
    // Traced along the path: the start is the latest of 2000, 2001 and 2002-06-01, the end is the
    // earliest of 2049, 2045-12-31 and 2047-01-01.
    EXPECT_EQ(eeStatus.schaleNotBefore, "20020601000000Z");  // its own, the latest
    EXPECT_EQ(eeStatus.schaleNotAfter, "20451231235959Z");   // the CA's, the earliest
    // The CA's record holds the intersection of itself and the root alone (the later of 2000 and
    // 2001). The period is narrowed from the root downwards and a child's dates do not flow back
    // to its issuer.
    EXPECT_EQ(ca->getStatus()->schaleNotBefore, "20010101000000Z");
    EXPECT_FALSE(eeStatus.isSelfSigned);
    EXPECT_FALSE(ca->getStatus()->isSelfSigned);

    // The proof found the issuer through the path search and keeps the path in the entry.
    ManagerCertEntryList path;
    // The path kept in the entry is complete up to and including the root, and the entry itself is
    // not in it.
    ee->getCertPath(path);
    EXPECT_EQ(labels(path), (std::vector<std::string>{"Palvorin Test CA", "Palvorin Test Root CA"}));
}

TEST_F(CertStatusProofTest, ChainModelTestsTheIssuerWhenItsChildWasMade)
{
    // chain-ca expired at the end of 2006; chain-ee was made on 2005-05-20 (DateOfCertGen).
    const X509Certificate chainRoot = fixtureCert("chain-root");
    // The root goes into the store, while the handle of the CA is kept on the next line because
    // its record holds the point of this test.
    install(chainRoot);
    RP<ManagerCertEntry> ca = install("chain-ca");
    RP<ManagerCertEntry> ee = lookUp("chain-ee");
    // This registration selects the chain model. ShellModelRefusesTheExpiredIssuer uses the same
    // three certificates without it and gets the shell model and a refusal.
    regulatorByFingerprint(chainRoot);

    CertStatusProof proof{TimeItem()};
    ASSERT_TRUE(proof.proofEntry(ee));
    EXPECT_EQ(proof.getModel(), CertStatusProof::MODEL_CHAIN);
    const CertStatusInfo& eeStatus = *ee->getStatus();
    EXPECT_TRUE(eeStatus.validityStatus);
    EXPECT_TRUE(eeStatus.validityStatusHD);
    // In the chain model the whole path counts as inside, although the CA's own end date, 2006,
    // lies before the pinned 2008: what matters is that the CA was valid when it issued.
    EXPECT_EQ(eeStatus.validityResultHD, CertStatusInfo::INSIDE_PERIOD);
    EXPECT_FALSE(eeStatus.timeInfo.schale);
    // The end entity itself is tested at the clock's time. The earlier time applies from its
    // issuer upwards.
    EXPECT_EQ(eeStatus.timeInfo.timeToCheckAgainst, PINNED);

    const CertStatusInfo& caStatus = *ca->getStatus();
    EXPECT_EQ(caStatus.validityResult, CertStatusInfo::INSIDE_PERIOD);
    // The DateOfCertGen of the end entity, 2005-05-20 12:00, becomes the time of interest for its
    // issuer. It lies before the CA's end in 2006, hence INSIDE_PERIOD above.
    EXPECT_EQ(caStatus.timeInfo.timeToCheckAgainst, "20050520120000Z");
    // The time item made for the issuer describes the child: a signing time, not of a file, and
    // named after the child's common name. That is how a reader of the CA's record learns where
    // its odd time comes from.
    EXPECT_TRUE(caStatus.timeInfo.signTime);
    EXPECT_FALSE(caStatus.timeInfo.isFile);
    EXPECT_FALSE(caStatus.timeInfo.schale);
    EXPECT_EQ(caStatus.timeInfo.name.getAnsiString(), "Chain Model End Entity");
    // The remaining hours count from the clock and not from the time of interest. With an end in
    // 2006 and a clock in 2008 they are negative, while the same record says the CA was inside its
    // period at the tested time.
    EXPECT_LT(caStatus.remainingHours, 0.0);
}

TEST_F(CertStatusProofTest, ShellModelRefusesTheExpiredIssuer)
{
    install("chain-root");
    RP<ManagerCertEntry> ca = install("chain-ca");
    RP<ManagerCertEntry> ee = lookUp("chain-ee");

    CertStatusProof proof{TimeItem()};
    ASSERT_TRUE(proof.proofEntry(ee));
    // No regulator fingerprint is registered and the certificates ask for no other model, so the
    // default applies.
    EXPECT_EQ(proof.getModel(), CertStatusProof::MODEL_SHELL);
    EXPECT_EQ(ca->getStatus()->validityResult, CertStatusInfo::AFTER_PERIOD);
    // In the shell model the issuer is tested at the same time as the end entity, 2008-01-01, and
    // that is after its end in 2006.
    EXPECT_EQ(ca->getStatus()->timeInfo.timeToCheckAgainst, PINNED);
    const CertStatusInfo& eeStatus = *ee->getStatus();
    // The two flags part here: validityStatus speaks of the end entity's own period, which is
    // fine, and validityStatusHD of the whole path, which the expired CA spoils.
    EXPECT_TRUE(eeStatus.validityStatus);
    EXPECT_FALSE(eeStatus.validityStatusHD);
    // The path result takes over the issuer's kind of failure, so a reader can tell an expired
    // issuer from one not yet valid.
    EXPECT_EQ(eeStatus.validityResultHD, CertStatusInfo::AFTER_PERIOD);
    // Dates and signatures are judged apart: the expired CA leaves the signature verdict of the
    // path good.
    EXPECT_TRUE(eeStatus.signatureStatusHD);
}

TEST_F(CertStatusProofTest, ChainTimesAndWhereTheyFail)
{
    // A CA of chain-ca's name and key valid only from 2005-05-25: after chain-ee's DateOfCertGen
    // (2005-05-20), before its notBefore (2005-06-01).
    simcerts::CertificateSpec lateCaSpec = specOf(subjectOf("chain-root"), subjectOf("chain-ca"), "chain-ca", caExtensions());
    // 2005-05-25 is placed between the two dates a child may offer. Tested at chain-ee's
    // DateOfCertGen (2005-05-20) this CA did not exist yet; tested at a notBefore of 2005-06-01 it
    // did. The rows show which date is used.
    lateCaSpec.notBefore = CertTime::utc("050525000000Z");
    lateCaSpec.notAfter = CertTime::utc("061231235959Z");
    const X509Certificate lateCa = signedBy(lateCaSpec, "chain-root");
    // A root of chain-root's name and key valid only from 2002, after chain-ca was made (2001).
    simcerts::CertificateSpec lateRootSpec =
        specOf(subjectOf("chain-root"), subjectOf("chain-root"), "chain-root", caExtensions());
    // The chain-ca fixture starts in 2001, so a root starting in 2002 could not have issued it.
    // Name and key stay the root's own, which keeps the signatures good and leaves the date as the
    // one thing wrong.
    lateRootSpec.notBefore = CertTime::utc("020101000000Z");
    lateRootSpec.notAfter = CertTime::utc("491231235959Z");
    const X509Certificate lateRoot = signedBy(lateRootSpec, "chain-root");
    // chain-ee without a DateOfCertGen.
    simcerts::CertificateSpec plainEeSpec = specOf(subjectOf("chain-ca"), testName("Chain Without CertGen"), "ee");
    // The same notBefore as chain-ee, but no DateOfCertGen extension, so the issuer's time has to
    // fall back to this date.
    plainEeSpec.notBefore = CertTime::utc("050601000000Z");
    plainEeSpec.notAfter = CertTime::utc("100531235959Z");
    const X509Certificate plainEe = signedBy(plainEeSpec, "chain-ca");

    struct Row {
        const char* what;
        X509Certificate root, ca, ee;
        // The expected time of interest of the CA. It is the child's DateOfCertGen
        // (20050520120000Z) or, where the child carries none, the child's notBefore
        // (20050601000000Z).
        const char* caTime;
        int caResult;
        int eeKette;
        // Tells how far above the end entity the link breaks: 0 where none does, 1 where the CA
        // was not valid when it issued the end entity, 2 where the root was not valid when it
        // issued the CA. ketteVerifys is -1 in the two broken cases and 0 otherwise.
        int eeFailureLevel;
        int eeResultHD;
    };
    // The first row is the good case. The second and third share the late CA and differ in the
    // child alone, so the DateOfCertGen decides between failure and success. The fourth moves the
    // break one link up.
    const Row rows[] = {
        {"the fixtures", fixtureCert("chain-root"), fixtureCert("chain-ca"), fixtureCert("chain-ee"),
         "20050520120000Z", 2, 0, 0, 2},
        {"CA made after the DateOfCertGen", fixtureCert("chain-root"), lateCa, fixtureCert("chain-ee"),
         "20050520120000Z", 1, -1, 1, 1},
        {"no DateOfCertGen: the notBefore", fixtureCert("chain-root"), lateCa, plainEe, "20050601000000Z", 2, 0, 0, 2},
        {"root made after the CA", lateRoot, fixtureCert("chain-ca"), fixtureCert("chain-ee"), "20050520120000Z", 1,
         -1, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows hold different certificates under equal names and keys (lateCa is named like
        // chain-ca, lateRoot like chain-root). An issuer left over from the row before could be
        // found in place of the one under test.
        emptyStore();
        X509Certificate::clearRegTPTestFingerprints();
        // Each row's root has its own fingerprint, so it has to be registered anew after the list
        // was cleared. Without it the row would run in the shell model and fail for another
        // reason.
        regulatorByFingerprint(row.root);
        install(row.root);
        RP<ManagerCertEntry> ca = install(row.ca);
        RP<ManagerCertEntry> ee = lookUp(row.ee);

        CertStatusProof proof{TimeItem()};
        ASSERT_TRUE(proof.proofEntry(ee));
        const CertStatusInfo& caStatus = *ca->getStatus();
        EXPECT_EQ(caStatus.timeInfo.timeToCheckAgainst, row.caTime);
        EXPECT_EQ(caStatus.validityResult, row.caResult);
        const CertStatusInfo& eeStatus = *ee->getStatus();
        // The path is complete and the end entity's own period good in each row, so a false
        // validityStatusHD can come from the times along the chain alone.
        EXPECT_TRUE(eeStatus.hasFullCertPath);
        EXPECT_TRUE(eeStatus.validityStatus);
        EXPECT_EQ(eeStatus.ketteVerifys, row.eeKette);
        EXPECT_EQ(eeStatus.ketteFailureLevel, row.eeFailureLevel);
        EXPECT_EQ(eeStatus.validityResultHD, row.eeResultHD);
        EXPECT_EQ(eeStatus.validityStatusHD, row.eeResultHD == CertStatusInfo::INSIDE_PERIOD);
    }
}

// --- broken paths ---------------------------------------------------------------------------------

TEST_F(CertStatusProofTest, AnIssuerMissingFromTheStore)
{
    RP<ManagerCertEntry> orphan = lookUp("ee-orphan");
    CertStatusProof proof{TimeItem()};
    // A missing issuer is a finding and no error: the proof ends normally and returns true, with
    // certStatusIsProofed set, and the record says what is missing.
    EXPECT_TRUE(proof.proofEntry(orphan));
    const CertStatusInfo& status = *orphan->getStatus();
    EXPECT_TRUE(status.certStatusIsProofed);
    EXPECT_FALSE(status.hasFullCertPath);
    EXPECT_FALSE(status.signatureStatus);
    EXPECT_FALSE(status.validityStatusHD);
    // With no issuer there is nothing to test along the path, so the path result stays NOT_TESTED.
    // The certificate's own period is tested all the same and is fine.
    EXPECT_EQ(status.validityResultHD, CertStatusInfo::NOT_TESTED);
    EXPECT_EQ(status.validityResult, CertStatusInfo::INSIDE_PERIOD);
    EXPECT_FALSE(status.trusted);
}

TEST_F(CertStatusProofTest, APathThatEndsWithoutARoot)
{
    RP<ManagerCertEntry> ca = install("ca");  // its root is not in the store
    RP<ManagerCertEntry> ee = lookUp("ee");
    CertStatusProof proof{TimeItem()};
    EXPECT_TRUE(proof.proofEntry(ee));
    EXPECT_FALSE(ca->getStatus()->hasFullCertPath);
    EXPECT_EQ(ca->getStatus()->validityResultHD, CertStatusInfo::NOT_TESTED);
    const CertStatusInfo& status = *ee->getStatus();
    // The end entity's signature can be checked with the CA at hand, so its own flag is true. The
    // flag for the path stays false because the CA's issuer is missing and nothing vouches for the
    // CA.
    EXPECT_TRUE(status.signatureStatus);
    EXPECT_FALSE(status.signatureStatusHD);
    EXPECT_FALSE(status.hasFullCertPath);
    EXPECT_TRUE(status.validityStatus);
    EXPECT_FALSE(status.validityStatusHD);
    // The issuer without an issuer of its own is valid.
    EXPECT_EQ(status.validityResultHD, CertStatusInfo::INSIDE_PERIOD);
}

// Builds paths that lead back to themselves and expects the proof to notice and stop. This is one
// of the cases in which proofEntry returns false.
TEST_F(CertStatusProofTest, APathBackToAnEntryOnItIsARecursion)
{
    install("root");
    RP<ManagerCertEntry> ca = install("ca");
    RP<ManagerCertEntry> ee = lookUp("ee");
    struct Row {
        const char* what;
        bool throughTheCa;
    };
    // The shorter loop has the entry as its own issuer. The longer one goes from the entry to the
    // CA and back, so the check has to look at the entries met so far and not just at the direct
    // neighbour.
    for (const Row& row : {Row{"the entry names itself", false}, Row{"the CA names the entry", true}}) {
        SCOPED_TRACE(row.what);
        ManagerCertEntryList loop;
        loop.addCopy(row.throughTheCa ? ca : ee);
        // Plants the path as if an earlier search had stored it. The search itself would not
        // return such a path for these certificates, since root and CA are in the store and
        // properly linked.
        ee->setCertPath(loop);
        if (row.throughTheCa) {
            ManagerCertEntryList back;
            back.addCopy(ee);
            ca->setCertPath(back);
        }
        CertStatusProof proof{TimeItem()};
        // The result is kept in a variable so that the loops can be taken apart before an
        // expectation looks at it.
        const bool result = proof.proofEntry(ee);
        // The loops hold the entries: break them before anything can stop the test.
        ee->setCertPath(ManagerCertEntryList());
        // Done in both rows, though the CA's path was planted in the second alone: it also leaves
        // the CA without a stored path for what follows.
        ca->setCertPath(ManagerCertEntryList());
        EXPECT_FALSE(result);
        // Separates this failure from others that make proofEntry return false, such as an entry
        // without a parsed certificate.
        EXPECT_TRUE(proof.getHasRecursionError());
        // The records checked are those of the entries on the loop: the end entity alone, or the
        // end entity and the CA. They are marked as proofed and say that there is no complete
        // path, so the views have an answer to show.
        for (const RP<ManagerCertEntry>& entry : row.throughTheCa ? std::vector{ee, ca} : std::vector{ee}) {
            const CertStatusInfo& status = *entry->getStatus();
            EXPECT_TRUE(status.certStatusIsProofed);
            EXPECT_FALSE(status.hasFullCertPath);
            EXPECT_FALSE(status.signatureStatus);
            EXPECT_EQ(status.validityResultHD, CertStatusInfo::NOT_TESTED);
        }
    }
}

// --- attribute certificates ------------------------------------------------------------------------

TEST_F(CertStatusProofTest, AttributeCertificatesAreProofedInTheirOwnForm)
{
    install("root");
    RP<ManagerCertEntry> ca = install("ca");
    struct Row {
        const char* fixture;
        // True for the attribute certificate whose proof has to choose the chain model. The test
        // then also checks the time handed to the issuer.
        bool chainModel;
    };
    for (const Row& row : {Row{"ac-issuer-serial", false}, Row{"ac-extensions", true}}) {
        SCOPED_TRACE(row.fixture);
        RP<ManagerCertEntry> entry;
        // The entry is the first parameter here, while addCert takes it as the second.
        manager()->addAttrCert(entry, fixtureAttrCert(row.fixture));
        CertStatusProof proof{TimeItem()};
        CertStatusInfo status;
        // There is no path parameter, unlike in proofCertificate. What the proof did to the issuer
        // is read from the CA's entry further down.
        ASSERT_TRUE(proof.proofAttributeCertificate(entry, status));
        EXPECT_FALSE(status.isSelfSigned);
        EXPECT_TRUE(status.signatureStatus);
        EXPECT_TRUE(status.signatureStatusHD);
        EXPECT_TRUE(status.hasFullCertPath);
        EXPECT_TRUE(status.validityStatusHD);
        // No algorithm rating is written for the attribute certificate itself, and the two flags
        // that go with the rating stay false. The issuer above it is an ordinary certificate and
        // does get its text, as checked below.
        EXPECT_TRUE(status.algorithmStrengthText.isEmpty());
        EXPECT_FALSE(status.hasInvalidSignTimeAlgorithms || status.hasInvalidVeriTimeAlgorithms);
        EXPECT_EQ(status.timeInfo.schale, !row.chainModel);
        EXPECT_FALSE(ca->getStatus()->algorithmStrengthText.isEmpty());
        if (row.chainModel) {
            // The issuer was tested at the attribute certificate's DateOfCertGen, named by its serial.
            EXPECT_EQ(ca->getStatus()->timeInfo.timeToCheckAgainst, "20050101120000Z");
            // An attribute certificate has no subject name to show, so the serial number takes the
            // place that the child's common name has for ordinary certificates.
            EXPECT_EQ(ca->getStatus()->timeInfo.name.getAnsiString(), manifestSerial(row.fixture));
            EXPECT_TRUE(status.QCStatus);
        }
    }
}

// --- model and qualification ------------------------------------------------------------------------

TEST_F(CertStatusProofTest, TheModelAndTheQualification)
{
    // The string type of the organisation is a parameter because two names of the same text in
    // different string types differ in their bytes, and the rows tell regulator roots apart by
    // more than the text.
    const auto regulatorName = [](simcerts::StringType type, const char* org, const char* cn) {
        return simcerts::NameBuilder().add("C", simcerts::StringType::Printable, "DE").add("O", type, org).add("CN", cn).der();
    };
    // The row that uses this root expects the chain model without a qualification: the
    // organisation's name decides the model, and it takes more than that to make the certificates
    // below qualified.
    const Bytes unqualifiedRegTP = regulatorName(simcerts::StringType::Printable, "RegTP", "Palvorin Unqualified RegTP");

    // Keeps model, qualification and mark apart, because they do not move together: qc-compliance
    // is qualified without a mark, and the unqualified regulator root gives the chain model
    // without a qualification.
    struct Row {
        const char* what;
        std::vector<X509Certificate> issuers;  // into the store, root first
        X509Certificate top;
        bool regulatorFingerprint;             // the first issuer through the test seam
        bool chainModel;
        bool qcStatus;
        // True where the qualification comes from the root and the proof has to write it into the
        // certificate. A certificate qualified by its own statements needs no mark, so its row has
        // qcStatus true and this false.
        bool markQualified;
        bool fullPath;
    };
    // The rows go from the default over the certificate's own wishes to those of the root. In the
    // fourth the end entity asks for the chain model and its root for the shell model: the root
    // wins, which a proof that read the end entity alone would miss.
    const Row rows[] = {
        {"shell by default", {fixtureCert("root"), fixtureCert("ca")}, fixtureCert("ee"), false, false, false, false,
         true},
        {"the certificate's ValidityModel", {fixtureCert("root"), fixtureCert("ca")}, fixtureCert("vm-chain-ee"),
         false, true, false, false, true},
        {"German and qualified", {fixtureCert("root"), fixtureCert("ca")}, fixtureCert("qc-compliance"), false, true,
         true, false, true},
        {"the root's ValidityModel over the certificate's",
         {fixtureCert("vm-shell-root")},
         signedBy(specOf(subjectOf("vm-shell-root"), testName("Chain Under Shell Root"), "ee",
                         {ext::validityModel(ext::kValidityModelChain)}),
                  "vm-root"),
         false, false, false, false, true},
        {"qualified root of the regulator (T61String)",
         {fixtureCert("regtp-root-t61")},
         signedBy(specOf(subjectOf("regtp-root-t61"), testName("Unqualified Under Regulator"), "ee"), "regtp-1"),
         false, true, true, true, true},
        {"regulator root by fingerprint", {fixtureCert("chain-root"), fixtureCert("chain-ca")},
         fixtureCert("chain-ee"), true, true, true, true, true},
        {"unqualified root of the regulator's organisation",
         {signedBy(specOf(unqualifiedRegTP, unqualifiedRegTP, "regtp-4", caExtensions()), "regtp-4")},
         signedBy(specOf(unqualifiedRegTP, testName("Under Unqualified RegTP"), "ee"), "regtp-4"), false, true, false,
         false, true},
        // regtp-ee has no keyCertSign: it issues nothing, so it passes no qualification on.
        {"issued by an end entity of the regulator", {fixtureCert("regtp-root-t61"), fixtureCert("regtp-ee")},
         signedBy(specOf(subjectOf("regtp-ee"), testName("Issued By An End Entity"), "ca"), "ee"), false, false, false,
         false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Several rows use root and ca again, others bring regulator roots. Emptying the store and
        // the list makes each row depend on its own issuers.
        emptyStore();
        X509Certificate::clearRegTPTestFingerprints();
        for (const X509Certificate& issuer : row.issuers)
            install(issuer);
        // The first issuer in a row is its root, which is why front() is the one to register.
        if (row.regulatorFingerprint)
            regulatorByFingerprint(row.issuers.front());
        RP<ManagerCertEntry> entry = lookUp(row.top);
        // Has to be read before the proof, because the proof itself may mark the certificate as
        // qualified.
        const bool qualifiedBefore = entry->cert.isQualified();

        CertStatusProof proof{TimeItem()};
        ASSERT_TRUE(proof.proofEntry(entry));
        const CertStatusInfo& status = *entry->getStatus();
        EXPECT_EQ(status.hasFullCertPath, row.fullPath);
        // The model is checked twice, at the proof object here and in the record on the next line,
        // where schale is true for the shell model.
        EXPECT_EQ(proof.getModel() == CertStatusProof::MODEL_CHAIN, row.chainModel);
        EXPECT_EQ(status.timeInfo.schale, !row.chainModel);
        EXPECT_EQ(status.QCStatus, row.qcStatus);
        EXPECT_EQ(proof.getMarkQualified(), row.markQualified);
        // Record and certificate have to agree after the proof, whether the qualification was
        // there before or was written by the proof.
        EXPECT_EQ(entry->cert.isQualified(), row.qcStatus);
        if (row.markQualified) {
            // Shows that the mark is really the work of this proof: before it, the certificate did
            // not count as qualified.
            EXPECT_FALSE(qualifiedBefore);
            // The mark stays with the certificate, without the regulator list.
            X509Certificate::clearRegTPTestFingerprints();
            CertStatusProof later{TimeItem()};
            // A fresh proof object without the regulator list. The qualification in the new record
            // can come from the mark in the certificate alone, at least for the root that was
            // known by its fingerprint.
            later.proofEntry(entry);
            EXPECT_TRUE(entry->getStatus()->QCStatus);
        }
    }
}

// A qualified end entity an EU qualified CA issued in 2009 under the policy QCP+ (0.4.0.1456.1.1):
// its statements are compliance, a limit of 0 in an empty currency (13 00) and the secure
// signature creation device. They are read, critical or not, and the limit shows "Währung:"
// empty: the certificate is qualified (the mark of the dialog, the icon of the list and the
// usage text follow QCStatus), and its path holds.
TEST_F(CertStatusProofTest, AQualifiedCertificateWithALimitInNoCurrency)
{
    namespace der = simcerts::der;
    // The lengths are written out by hand: the three statements take 10, 20 and 10 octets,
    // together the hex 28 (40) of the outer SEQUENCE. A statement added or changed has to be
    // counted into it, or the extension no longer reads.
    const Bytes statements = der::fromHex("30 28 30 08 06 06 04 00 8E 46 01 01 30 12 06 06 04 00 8E 46 01 02 30 08 13 00 02 01 "
                                          "00 02 01 00 30 08 06 06 04 00 8E 46 01 04");
    // The end entity is valid from 2009-03-02 to 2012-03-01, so at the pinned 2008 it would not be
    // valid yet. The clock moves by the difference to 2010-06-01, whatever time it stands at now.
    clock.advance(std::chrono::duration_cast<std::chrono::seconds>(FixedClock::fromUtc(2010, 6, 1, 0, 0, 0) - clock.now()));
    const Bytes caName = testName("Palvorin Qualified CA");
    const X509Certificate ca = signedBy(specOf(subjectOf("root"), caName, "ca", caExtensions()), "root");
    // Both rounds build the same names and keys, and the critical flag alone differs. An extension
    // that the program does not decode would pass in the first round and stop the path in the
    // second.
    for (const bool critical : {false, true}) {
        SCOPED_TRACE(critical ? "critical" : "not critical");
        emptyStore();
        install("root");
        install(ca);
        simcerts::CertificateSpec spec =
            specOf(caName, testName("Palvorin Qualified Holder"), "ee",
                   {ext::keyUsage({ext::nonRepudiation}), ext::certificatePolicies({"0.4.0.1456.1.1"}),
                    ext::extension(ext::kQcStatements, statements, critical)});
        // Overrides the wide period of specOf with the three years of the certificate described
        // above.
        spec.notBefore = CertTime::utc("090302000000Z");
        spec.notAfter = CertTime::utc("120301235959Z");
        const X509Certificate leaf = signedBy(spec, "ca");
        const Extensions& extensions = leaf.tbs.extensions;
        // The statements must not land among the unknown extensions. There a critical one would
        // refuse the path, and that is what the second round watches for.
        EXPECT_TRUE(extensions.unknownExtensions.empty());
        // Asserted because the following lines read through this pointer.
        ASSERT_TRUE(extensions.qcStatement);
        EXPECT_EQ(extensions.qcStatement->critical, critical);
        bool ok = false;
        std::vector<std::wstring> lines;
        extensions.qcStatement->getText(ok, lines);
        EXPECT_TRUE(ok);
        // The label is expected with nothing after the blank: an empty currency is shown as empty
        // and is neither left out nor called unreadable.
        EXPECT_NE(std::find(lines.begin(), lines.end(), L"W\u00e4hrung: "), lines.end());

        RP<ManagerCertEntry> entry = lookUp(leaf);
        // Already true before the proof: this qualification comes from the certificate's own
        // statements and needs no regulator root.
        EXPECT_TRUE(entry->cert.isQualified());
        CertStatusProof proof{TimeItem()};
        ASSERT_TRUE(proof.proofEntry(entry));
        const CertStatusInfo& status = *entry->getStatus();
        EXPECT_TRUE(status.QCStatus);
        EXPECT_EQ(status.pathStatus, CertStatusInfo::PATH_OK) << CertStatusInfo::pathStatusText(status.pathStatus);
        EXPECT_TRUE(status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted);
    }
}

// The model belongs to the proof object. The first certificate asks for the chain model, and a
// second one proofed with the same object is judged in that model too, although alone it would get
// the shell model.
TEST_F(CertStatusProofTest, ASecondProofKeepsTheModelOfTheFirst)
{
    install("root");
    install("ca");
    RP<ManagerCertEntry> chain = lookUp("vm-chain-ee");
    RP<ManagerCertEntry> plain = lookUp("ee");
    CertStatusProof proof{TimeItem()};
    ASSERT_TRUE(proof.proofEntry(chain));
    ASSERT_TRUE(proof.proofEntry(plain));
    // The plain certificate has schale false here and true after the fresh proof below. Whoever
    // wants independent verdicts needs a new CertStatusProof for each certificate.
    EXPECT_FALSE(plain->getStatus()->timeInfo.schale);
    CertStatusProof fresh{TimeItem()};
    ASSERT_TRUE(fresh.proofEntry(plain));
    EXPECT_TRUE(plain->getStatus()->timeInfo.schale);
}

// --- compare mode -------------------------------------------------------------------------------------

TEST_F(CertStatusProofTest, TcTrustCenterCertificatesAreComparedByValues)
{
    // Each child names its root's UTF8String subject as a PrintableString.
    install("names-tc-root");
    install("names-plain-root");
    struct Row {
        const char* child;
        // The mode set before the proof is the opposite of the one the proof needs. The first
        // child needs the comparison by values and starts from bytes, the second must be compared
        // by bytes and starts from values, so a proof that kept the mode it found would fail in
        // both rows.
        int modeBefore;
        bool fullPath;
    };
    for (const Row& row : {Row{"names-tc-child", X509Manager::COMPARE_BYTES, true},
                           Row{"names-plain-child", X509Manager::COMPARE_VALUES, false}}) {
        SCOPED_TRACE(row.child);
        RP<ManagerCertEntry> entry = lookUp(row.child);
        // Set after the look-up, directly before the proof, so that the setting is in force when
        // the proof starts.
        manager()->setCompareMode(row.modeBefore);
        CertStatusProof proof{TimeItem()};
        ASSERT_TRUE(proof.proofEntry(entry));
        // In both cases the root is in the store and the name differs from it in its string type
        // alone. The path is found for the first child and not for the second.
        EXPECT_EQ(entry->getStatus()->hasFullCertPath, row.fullPath);
        EXPECT_EQ(entry->getStatus()->signatureStatusHD, row.fullPath);
        // Whatever mode was set before and whichever one the proof used, the manager is back at
        // the comparison by bytes afterwards.
        EXPECT_EQ(manager()->getCompareMode(), X509Manager::COMPARE_BYTES);
    }
}

// The proof of names-tc-child compares by values for a while. This test watches the manager's mode
// from a second thread during such proofs, and that thread has to see the comparison by bytes
// throughout.
TEST_F(CertStatusProofTest, NoOtherThreadSeesTheValuesModeOfAProof)
{
    install("names-tc-root");
    RP<ManagerCertEntry> entry = lookUp("names-tc-child");
    // Both flags are shared between the two threads and atomic for that reason; plain variables
    // would be a data race.
    std::atomic<bool> done{false};
    std::atomic<bool> sawValues{false};
    std::thread watcher([&] {
        while (!done.load())
        {
            if (X509Manager::getInstance()->getCompareMode() != X509Manager::COMPARE_BYTES)
                sawValues = true;
            // Gives the processor away between two looks, so that the polling does not starve the
            // proofs on a machine with few cores.
            std::this_thread::yield();
        }
    });
    // A single proof might finish before the watcher has looked once. Twenty of them in a row
    // offer it many more moments.
    for (int i = 0; i < 20; ++i) {
        CertStatusProof proof{TimeItem()};
        // An expectation and not an assertion: an ASSERT would leave the function while the
        // watcher is still running, and destroying a joinable std::thread ends the program.
        EXPECT_TRUE(proof.proofEntry(entry));
    }
    // Has to come before join, because the watcher's loop ends on this flag alone. The result is
    // read after the join, when no more writes can come.
    done = true;
    watcher.join();
    EXPECT_FALSE(sawValues.load());
}

// --- the caller's copies --------------------------------------------------------------------------------

TEST_F(CertStatusProofTest, TheCallersRecordAndPath)
{
    install("root");
    RP<ManagerCertEntry> ca = install("ca");
    const X509Certificate eeCert = fixtureCert("ee");
    RP<ManagerCertEntry> ee = lookUp(eeCert);

    // Success: the signed item of the caller's record goes into the proof, the entry's record
    // and path come back.
    CertStatusInfo status;
    // Set in the caller's record before the call. These two fields are input to the proof, while
    // the verdicts in the same record are output.
    status.timeInfo.isFile = true;
    status.timeInfo.name = UniString("Vertrag.pdf");
    ManagerCertEntryList path;
    // This TimeItem is a signing time with a date of its own, 2007-06-01, and not the clock's
    // 2008. It shows in the record below as signTime and timeToCheckAgainst.
    CertStatusProof signing{TimeItem(true, "20070601000000Z")};
    ASSERT_TRUE(signing.proofCertificate(ee, status, path));
    // Afterwards the caller's record is a full copy of the entry's. The lines below then pin down
    // which parts came from the caller and which from the proof's TimeItem.
    EXPECT_EQ(status, *ee->getStatus());
    EXPECT_TRUE(status.timeInfo.isFile);
    EXPECT_EQ(status.timeInfo.name.getAnsiString(), "Vertrag.pdf");
    EXPECT_TRUE(status.timeInfo.signTime);
    EXPECT_EQ(status.timeInfo.timeToCheckAgainst, "20070601000000Z");
    EXPECT_EQ(labels(path), (std::vector<std::string>{"Palvorin Test CA", "Palvorin Test Root CA"}));

    // proofEntry takes the signed item from the entry's own record.
    CertStatusProof again{TimeItem()};
    // Neither the TimeItem nor the call mentions the file this time. The name can still be there
    // because the first proof left it in the entry's record.
    ASSERT_TRUE(again.proofEntry(ee));
    EXPECT_EQ(ee->getStatus()->timeInfo.name.getAnsiString(), "Vertrag.pdf");

    // Failure: the caller's record and path stay; getCertStatus copies the record all the same.
    ManagerCertEntryList loop;
    // An entry on its own path makes the proof fail with a recursion, which is the failure this
    // part needs.
    loop.addCopy(ee);
    ee->setCertPath(loop);
    CertStatusInfo kept;
    // A text and a result that no failing proof would write. If the record were overwritten in
    // part, one of them would be gone.
    kept.extraText = UniString("from the caller");
    kept.validityResult = CertStatusInfo::INSIDE_PERIOD;
    const CertStatusInfo keptBefore = kept;
    ManagerCertEntryList keptPath;
    // The path handed in holds one entry that has nothing to do with the failure, so that both an
    // emptied and a replaced path would be noticed.
    keptPath.addCopy(ca);
    CertStatusProof failing{TimeItem()};
    const bool result = failing.proofCertificate(ee, kept, keptPath);
    // A second copy with the same content for getCertStatus, so that the two ways of asking can be
    // compared from equal starting points.
    CertStatusInfo copied = kept;
    CertStatusProof viaCertificate{TimeItem()};
    // Reaches the same entry through the certificate, with the planted loop still in place, and so
    // runs into the same failure.
    viaCertificate.getCertStatus(eeCert, copied);
    // The entry holds itself through its path, so the loop is opened before an assertion could
    // leave the function.
    ee->setCertPath(ManagerCertEntryList());
    EXPECT_FALSE(result);
    EXPECT_EQ(kept, keptBefore);
    ASSERT_EQ(keptPath.count(), 1);
    // Compares the addresses behind the handles: the caller's element itself has to be there
    // still.
    EXPECT_EQ(keptPath[0].get(), ca.get());
    // Here the failure is visible in the copy: the caller's old text and result are gone and the
    // record says that there is no complete path. proofCertificate, by contrast, left the record
    // alone.
    EXPECT_EQ(copied, *ee->getStatus());
    EXPECT_TRUE(copied.certStatusIsProofed);
    EXPECT_FALSE(copied.hasFullCertPath);
}

TEST_F(CertStatusProofTest, ACertificateThatDidNotParse)
{
    // An entry without a parsed certificate whose record a proof had filled: the results are
    // cleared, the rest stays.
    RP<ManagerCertEntry> empty = new ManagerCertEntry;
    // Filled by hand as an earlier proof could have left it. Some of these fields are verdicts
    // that must not survive a failed proof, others are not touched by it.
    CertStatusInfo filled;
    filled.certStatusIsProofed = true;
    filled.signatureStatus = filled.signatureStatusHD = true;
    filled.validityStatus = filled.validityStatusHD = true;
    filled.QCStatus = filled.hasFullCertPath = filled.trusted = true;
    filled.validityResult = filled.validityResultHD = CertStatusInfo::INSIDE_PERIOD;
    filled.remainingHours = 12.0;
    filled.isSelfSigned = true;
    filled.schaleNotBefore = "20050101000000Z";
    filled.extraText = UniString("kept");
    *empty->getStatus() = filled;
    // Left at the comparison by values on purpose. The proof returns early for this entry, and the
    // mode has to be reset on that way out as well.
    manager()->setCompareMode(X509Manager::COMPARE_VALUES);
    CertStatusProof proof{TimeItem()};
    // False is the answer for an entry whose certificate was not parsed, as it is for a recursion:
    // there was nothing to proof.
    EXPECT_FALSE(proof.proofEntry(empty));
    // A record of defaults plus the three fields that are expected to stay. The cleared ones
    // therefore go back to their defaults, for instance remainingHours from 12 to -1 and both
    // validity results to NOT_TESTED.
    CertStatusInfo expected;
    expected.isSelfSigned = true;
    expected.schaleNotBefore = "20050101000000Z";
    expected.extraText = UniString("kept");
    EXPECT_EQ(*empty->getStatus(), expected);
    EXPECT_EQ(manager()->getCompareMode(), X509Manager::COMPARE_BYTES);

    // getCertStatus copies the record of the new entry the store gives such a certificate.
    proof.getCertStatus(X509Certificate(), filled);
    // The caller's filled record is replaced as a whole by that of a new entry, so nothing of it
    // remains, not even the text "kept".
    EXPECT_EQ(filled, CertStatusInfo());
    // The new entry is not registered: a certificate that did not parse must not appear in either
    // list of the store.
    EXPECT_EQ(store().cacheCerts.count() + store().otherCerts.count(), 0);
}

// --- algorithms and validity texts -------------------------------------------------------------------

TEST_F(CertStatusProofTest, AlgorithmRating)
{
    install("root");
    install("ca");
    RP<ManagerCertEntry> ee = lookUp("ee");  // RSA 2048, sha256WithRSAEncryption

    CertStatusProof proof{TimeItem()};
    ASSERT_TRUE(proof.proofEntry(ee));
    // One line for the key and one for the hash, joined by CR LF without a line end after the
    // last. Both are rated as suitable up to the end of 2015.
    EXPECT_EQ(ee->getStatus()->algorithmStrengthText.wstr(),
              L"RSA (2048 Bit) geeignet bis einschließlich 2015-12-31.\r\n"
              L"SHA-256 geeignet bis einschließlich 2015-12-31.");
    EXPECT_FALSE(ee->getStatus()->hasInvalidSignTimeAlgorithms);
    EXPECT_FALSE(ee->getStatus()->hasInvalidVeriTimeAlgorithms);

    // After 2015: a signature of 2010 was made in time, a verification now is too late.
    FixedClock later(FixedClock::fromUtc(2016, 6, 1, 0, 0, 0));
    // Two dates are judged: the signing time 2010-01-01 against the end of 2015, which is fine,
    // and the clock, now 2016-06-01, which is past it. That gives the two flags below their
    // different values.
    CertStatusProof signedIn2010{TimeItem(true, "20100101000000Z")};
    ASSERT_TRUE(signedIn2010.proofEntry(ee));
    EXPECT_FALSE(ee->getStatus()->hasInvalidSignTimeAlgorithms);
    EXPECT_TRUE(ee->getStatus()->hasInvalidVeriTimeAlgorithms);
    // Without a signing time the time of interest is the clock's, 2016-06-01, so the signature
    // counts as made too late as well.
    CertStatusProof now{TimeItem()};
    ASSERT_TRUE(now.proofEntry(ee));
    EXPECT_TRUE(ee->getStatus()->hasInvalidSignTimeAlgorithms);
    EXPECT_TRUE(ee->getStatus()->hasInvalidVeriTimeAlgorithms);
}

// What proofs keep of an entry from one proof to the next (its period read, the algorithm
// rating) follows the time of interest, the clock and the catalog: every record equals what a
// first proof, or the rating on its own, gives.
TEST_F(CertStatusProofTest, WhatIsKeptPerEntryFollowsTimeClockAndCatalog)
{
    install("root");
    install("ca");
    // The default period of specOf, with a subject that no fixture has, so the entry starts
    // without anything kept from another proof.
    const X509Certificate cert = signedBy(specOf(subjectOf("ca"), testName("Kept Between Proofs"), "ee"), "ca");
    RP<ManagerCertEntry> ee = lookUp(cert);  // 2003-01-01 to 2030-12-31 23:59:59

    struct Row {
        const char* time;
        int position;
    };
    // One time before the period, one inside, one after it, and the second once more. The
    // repetition matters: the entry then holds what it kept for 2031 and has to return to the
    // right answer for 2010.
    const Row rows[] = {{"20020101000000Z", CertStatusInfo::BEFORE_PERIOD},
                        {"20100101000000Z", CertStatusInfo::INSIDE_PERIOD},
                        {"20310101000000Z", CertStatusInfo::AFTER_PERIOD},
                        {"20100101000000Z", CertStatusInfo::INSIDE_PERIOD}};
    // Made before the loop and used after it. It shows that an older proof object also follows the
    // clock and the catalog, and not what they were when it was constructed.
    CertStatusProof reused{TimeItem()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.time);
        // A new proof per row with an explicit time, while the entry is the same. Whatever is
        // carried from row to row is therefore carried by the entry.
        CertStatusProof proof{TimeItem(true, row.time)};
        ASSERT_TRUE(proof.proofEntry(ee));
        EXPECT_EQ(ee->getStatus()->validityResult, row.position);
        // A fresh record rated directly, without entry or proof, gives the reference value. The
        // texts are thus compared with a calculation that had nothing to fall back on.
        CertStatusInfo alone;
        alone.timeInfo.timeToCheckAgainst = row.time;
        checkAlgorithmStrength(cert, alone);
        EXPECT_EQ(ee->getStatus()->algorithmStrengthText.wstr(), alone.algorithmStrengthText.wstr());
        EXPECT_EQ(ee->getStatus()->hasInvalidSignTimeAlgorithms, alone.hasInvalidSignTimeAlgorithms);
    }

    // From 2008-01-01 to 2031-01-01 are 23 years with 6 leap days (2008, 2012, 2016, 2020, 2024,
    // 2028): 201480 + 144 = 201624 hours. The period ends one second earlier, hence the 1/3600
    // taken off.
    const double hoursLeft = 23 * 365 * 24.0 + 6 * 24.0 - 1.0 / 3600;  // 2008-01-01 to 2030-12-31 23:59:59
    ASSERT_TRUE(reused.proofEntry(ee));
    EXPECT_DOUBLE_EQ(ee->getStatus()->remainingHours, hoursLeft);
    // Moves the clock alone; certificate, entry and proof object stay. The remaining hours have to
    // drop by exactly 5, so they cannot be kept between proofs as a finished number.
    clock.advance(std::chrono::hours(5));
    ASSERT_TRUE(reused.proofEntry(ee));
    EXPECT_DOUBLE_EQ(ee->getStatus()->remainingHours, hoursLeft - 5);

    const std::wstring german = ee->getStatus()->algorithmStrengthText.wstr();
    // The rating text depends on the catalog loaded. A text kept from the German proof would be
    // wrong now, although neither the certificate nor the time has changed.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_ENGLISH);
    ASSERT_TRUE(reused.proofEntry(ee));
    const std::wstring english = ee->getStatus()->algorithmStrengthText.wstr();
    CertStatusInfo alone;
    // The reference rating takes its time from the record just written, since the text has to be
    // compared for the same date.
    alone.timeInfo.timeToCheckAgainst = ee->getStatus()->timeInfo.timeToCheckAgainst;
    checkAlgorithmStrength(cert, alone);
    // Back to the catalog of the suite, which later tests rely on and which is loaded just once
    // for them. The comparison texts are already stored in variables, so the switch does not touch
    // them.
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    EXPECT_NE(english, german);
    EXPECT_EQ(english, alone.algorithmStrengthText.wstr());
    // The way back is checked too: after the English proof the entry must not keep the English
    // text.
    ASSERT_TRUE(reused.proofEntry(ee));
    EXPECT_EQ(ee->getStatus()->algorithmStrengthText.wstr(), german);
}

TEST_F(CertStatusProofTest, AnUnreadableNotAfterIsOutsideThePeriod)
{
    install("root");
    install("ca");
    simcerts::CertificateSpec truncated = specOf(subjectOf("ca"), testName("Truncated NotAfter"), "ee");
    // Four digits are no complete time. The certificate is still well formed as a structure, so it
    // is the reader of the date and not the parser that meets the problem.
    truncated.notAfter = CertTime::utc("3012");
    // An ordinary spec; withIntegerNotAfter below turns its end date into an INTEGER when it
    // builds the certificate.
    const simcerts::CertificateSpec integer = specOf(subjectOf("ca"), testName("Integer NotAfter"), "ee");
    struct Row {
        const char* what;
        X509Certificate cert;
    };
    const Row rows[] = {{"truncated", signedBy(truncated, "ca")}, {"an INTEGER", withIntegerNotAfter(integer, "ca")}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Precondition of the test: the parser has to accept both certificates, otherwise the
        // proof would return false and say nothing about dates.
        ASSERT_TRUE(row.cert.parsed);
        RP<ManagerCertEntry> entry = lookUp(row.cert);
        CertStatusProof proof{TimeItem()};
        ASSERT_TRUE(proof.proofEntry(entry));
        const CertStatusInfo& status = *entry->getStatus();
        EXPECT_TRUE(status.signatureStatusHD);
        // An end date that cannot be read counts as passed and not as open-ended. The certificate
        // is therefore refused by its period, while its signatures are good.
        EXPECT_EQ(status.validityResult, CertStatusInfo::AFTER_PERIOD);
        EXPECT_FALSE(status.validityStatus);
        EXPECT_FALSE(status.validityStatusHD);
        // Zero, and not the default -1 of a record that was never filled: the proof did come to
        // the period and found no time left.
        EXPECT_EQ(status.remainingHours, 0.0);
    }
}

// Times of the form YYYYMMDDhhmmssZ have a fixed width, so comparing them as text orders them by
// date. The flag chooses the earlier or the later of the two.
TEST(PickTimeText, TextOrderWithTheEmptyTextSmallest)
{
    struct Row {
        bool earlier;
        const char* a;
        const char* b;
        const char* result;
    };
    // Both orders of the arguments are tried for each direction. The empty text sorts before every
    // date, so it wins where the earlier is wanted and loses where the later is.
    const Row rows[] = {
        {false, "20050101000000Z", "20060101000000Z", "20060101000000Z"},
        {false, "20060101000000Z", "20050101000000Z", "20060101000000Z"},
        {true, "20050101000000Z", "20060101000000Z", "20050101000000Z"},
        {true, "20060101000000Z", "20050101000000Z", "20050101000000Z"},
        {true, "", "20050101000000Z", ""},
        {false, "", "20050101000000Z", "20050101000000Z"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pickTimeText(row.earlier, row.a, row.b), row.result) << row.earlier << " " << row.a << " " << row.b;
}

TEST_F(CertStatusProofTest, TheTraceHoldsEveryRecordOfTheWalk)
{
    install("root");
    install("ca");
    RP<ManagerCertEntry> ee = lookUp("ee");
    ScratchDir dir;
    // Opened after the certificates were installed, so that the trace holds the proof and not the
    // preparation.
    TraceCapture trace(dir / "trace.txt");
    CertStatusProof proof{TimeItem()};
    ASSERT_TRUE(proof.proofEntry(ee));
    const std::vector<std::string> lines = trace.lines();
    // Counts lines that contain the text, whatever stands before it on the line.
    const auto count = [&lines](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&part](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    // One record is dumped per certificate of the path: the root is self-signed, the CA and the
    // end entity are not, which gives 1 and 2. A record dumped twice or left out would change the
    // counts.
    EXPECT_EQ(count("isSelfSigned         : true"), 1);
    EXPECT_EQ(count("isSelfSigned         : false"), 2);
    EXPECT_EQ(count("proofTime:"), 1);
}

// --- issuers outside their rights ------------------------------------------------------------------

// An ordinary certificate cannot make its holder an issuer, a CA's path length limit holds, a
// CA's name constraints bind the names below it, and a critical extension the program does not
// decode stops the path; OpenSSL, at the same time, judges each chain alike, except where RFC
// 4518 asks more than OpenSSL does (it does not normalise Unicode): there the row says so. The
// name constraints: directory names compared as RFC 5280 compares them (case, spaces, string
// types, NFKC), names that cannot be read (a list or subject in primitive form, a malformed
// element, strings and general names in forms DER does not allow, strings RFC 4518 prohibits),
// constraints that do not decode as DER, URIs without a host and an empty URI base, mail names
// without '@' and an empty mail base, the empty dNSName base, subtrees with a minimum or
// maximum, addresses and address bases of a wrong length, and the names × subtrees bound.
TEST_F(CertStatusProofTest, IssuersMustBeCasWithinTheirPathLength)
{
    const Bytes rootName = subjectOf("root");
    const Bytes plainName = testName("Palvorin Plain End Entity");
    const Bytes limitedName = testName("Palvorin Limited CA");
    const Bytes subName = testName("Palvorin Sub CA");
    // Returns the bare encoding and not a parsed certificate. The same bytes go to this program's
    // parser and to OpenSSL, and some rows need certificates that the parser refuses.
    const auto build = [](const Bytes& issuer, const Bytes& subject, const std::string& key, std::vector<Bytes> extensions,
                          const std::string& signer) {
        return simcerts::buildCertificate(specOf(issuer, subject, key, std::move(extensions)), simcerts::fixtureKey(signer));
    };
    // The leaf for rows that are about the issuers. Its own extensions are harmless, so a refusal
    // has to come from the certificates above it.
    const auto leafUnder = [&](const Bytes& issuer, const std::string& signer) {
        return build(issuer, testName("Palvorin Leaf"), "ee", {ext::keyUsage({ext::digitalSignature})}, signer);
    };
    const Bytes constrainedName = testName("Palvorin Constrained CA");
    namespace der = simcerts::der;
    // A CA of the NameConstraints whose permitted [0] and excluded [1] parts hold these
    // GeneralSubtree elements (a part without subtrees left out), critical or not.
    // A CA with this NameConstraints value.
    const auto constrainedCaWith = [&](const Bytes& value, bool critical) {
        // Takes the extension's value as finished bytes, which lets rows pass in constraints that
        // are malformed on purpose. The helpers below build well-formed values and end up here
        // too. The CA keeps one name and the key "ca" throughout, so the same leaves fit under any
        // of its variants.
        std::vector<Bytes> extensions = caExtensions();
        extensions.push_back(ext::extension("2.5.29.30", value, critical));
        return build(rootName, constrainedName, "ca", extensions, "root");
    };
    const auto constrainedCaOf = [&](const std::vector<Bytes>& permitted, const std::vector<Bytes>& excluded,
                                     bool critical = true) {
        std::vector<Bytes> parts;
        // Permitted subtrees go under tag [0], excluded ones under [1]. An empty part is left out
        // and not written as an empty list, because a list of subtrees must hold at least one.
        for (const auto& [tag, subtrees] : {std::pair{0u, permitted}, std::pair{1u, excluded}})
            if (!subtrees.empty())
                parts.push_back(der::implicitTag(tag, der::sequence(subtrees)));
        return constrainedCaWith(der::sequence(parts), critical);
    };
    // The same with one subtree per general name, of neither minimum nor maximum.
    const auto subtreesOf = [](const std::vector<Bytes>& bases) {
        // Wraps each name into a GeneralSubtree of its own. Minimum and maximum are left out,
        // which means their defaults; rows about those two fields build their subtree by hand.
        std::vector<Bytes> subtrees;
        for (const Bytes& base : bases)
            subtrees.push_back(der::sequence({base}));
        return subtrees;
    };
    const auto constrainedCa = [&](const std::vector<Bytes>& permitted, const std::vector<Bytes>& excluded) {
        return constrainedCaOf(subtreesOf(permitted), subtreesOf(excluded));
    };
    // The tag is the full identifier octet of a context-specific primitive element: 81 for
    // rfc822Name, 82 for dNSName and 86 for a URI. The text follows as it is, so a row can pass
    // texts that are no valid names.
    const auto ia5 = [](std::uint8_t tag, const std::string& text) { return der::tlv(tag, Bytes(text.begin(), text.end())); };
    const auto dnsName = [&](const std::string& name) { return ia5(0x82, name); };
    const auto uri = [&](const std::string& name) { return ia5(0x86, name); };
    const auto mail = [&](const std::string& name) { return ia5(0x81, name); };
    // A leaf of the constrained CA with this subject and these extensions beside its key usage.
    const auto leafOf = [&](const Bytes& subject, std::vector<Bytes> extensions) {
        // Each leaf gets a key usage, so that rows differ in their names and the extensions they
        // pass and in nothing else.
        extensions.push_back(ext::keyUsage({ext::digitalSignature}));
        return build(constrainedName, subject, "ee", extensions, "ca");
    };
    const auto leafWith = [&](const std::vector<Bytes>& altNames, std::vector<Bytes> extensions) {
        // The names go into one subjectAltName extension. The subject stays C, O and CN of the
        // test name, which directoryName subtrees also apply to: a leaf with a host alone can
        // still break a constraint on directory names.
        extensions.push_back(ext::subjectAltName(altNames));
        return leafOf(testName("Palvorin Leaf"), std::move(extensions));
    };
    const auto leafNamed = [&](const char* dns, std::vector<Bytes> extensions) {
        return leafWith({dnsName(dns)}, std::move(extensions));
    };
    // iPAddress [7]: an address, or an address and its mask.
    const auto address = [](const Bytes& octets) { return der::tlv(0x87, octets); };
    // The name C=DE, O=Palvorin Test as a directoryName [4].
    const Bytes ourOrganisation = der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").der());
    // Differs from the leaf's organisation, so permitting it refuses the usual leaf and excluding
    // it does nothing.
    const Bytes otherOrganisation = der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").add("O", "Elsewhere").der());
    // Directory names as RFC 5280 compares them: C=DE, O=Evil excluded, C=DE, O=Good permitted
    // (PrintableString), and leaves whose organisation is written otherwise.
    using simcerts::StringType;
    // Subtrees are the first two parts of a name. A holder is below one if its name begins with
    // the same C and O; the CN that follows in holderIn does not matter.
    const Bytes evil = der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").add("O", "Evil").der());
    const Bytes good = der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").add("O", "Good").der());
    // The string type of the organisation is chosen by the row, so the same text can be compared
    // across PrintableString, UTF8String and BMPString.
    const auto holderIn = [](StringType type, const char* organisation) {
        return simcerts::NameBuilder().add("C", "DE").add("O", type, organisation).add("CN", "Palvorin Leaf").der();
    };
    // The same with the organisation's value written as given.
    const auto holderWritten = [](const char* valueHex) {
        // Takes the value of the organisation as a finished element, identifier and length
        // included. That way a row can hold encodings which NameBuilder would not write.
        return simcerts::NameBuilder().add("C", "DE").addRaw("O", der::fromHex(valueHex)).add("CN", "Palvorin Leaf").der();
    };
    // The base is a UTF8String made from the given octets. Rows pair it with holders that write
    // the same visible text with other code points.
    const auto organisationIn = [](const char* utf8) {
        return der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").add("O", StringType::Utf8, utf8).der());
    };
    // Ärzte and Güte with precomposed umlauts; EVIL.
    const Bytes doctors = organisationIn("\xC3\x84rzte");
    const Bytes goodness = organisationIn("G\xC3\xBCte");
    // Holders whose names cannot be prepared (the capital sharp s came after the Unicode version
    // of RFC 4518; U+FFFD is prohibited), one whose emailAddress has no '@', each with a host
    // of example.org.
    const Bytes sharpS =
        simcerts::NameBuilder().add("C", "DE").add("CN", StringType::Utf8, "GRO\xE1\xBA\x9EHANDEL").der();
    // The octets EF BF BD are U+FFFD in UTF-8. The rest of the name is ordinary, so what happens
    // to this holder depends on whether the constraint above it looks at directory names.
    const Bytes replaced = holderIn(StringType::Utf8, "Gut\xEF\xBF\xBD");
    const Bytes mailWithoutAt =
        simcerts::NameBuilder().add("C", "DE").add("CN", "Palvorin Leaf").add("emailAddress", "anna.example.org").der();
    // An extension whose host lies inside example.org. It satisfies a CA permitting that domain,
    // which leaves the subject as the one thing a row can fail on.
    const Bytes hostOfExample = ext::subjectAltName({dnsName("mail.example.org")});
    const Bytes replacedInAltName = organisationIn("Gut\xEF\xBF\xBD");
    // A sub-CA of the constrained CA permitting example.org hosts, and a leaf of it.
    std::vector<Bytes> subCaExtensions = caExtensions();
    // The sub-CA carries its own NameConstraints in addition to the ordinary CA extensions. A leaf
    // below it has to satisfy these as well as those of the CA above.
    subCaExtensions.push_back(ext::extension(
        "2.5.29.30", der::sequence({der::implicitTag(0, der::sequence(subtreesOf({dnsName("example.org")})))}), true));
    const Bytes exampleSubCa = build(constrainedName, subName, "chain-ca", subCaExtensions, "ca");
    // Signed with the sub-CA's key "chain-ca" and issued under its name, so it belongs below
    // exampleSubCa and not directly below the constrained CA.
    const auto subCaLeafOf = [&](const Bytes& subject) {
        return build(subName, subject, "ee", {ext::keyUsage({ext::digitalSignature}), hostOfExample}, "chain-ca");
    };
    // The leaf's element with its identifier octet 30 made the primitive 10.
    const auto primitive = [](Bytes sequence) {
        // Works on its own copy, since the parameter is passed by value. 30 and 10 differ in the
        // bit 20, which says that the content consists of elements; the content itself is
        // unchanged.
        sequence[0] = 0x10;
        return sequence;
    };
    // A subtree of example.org with a minimum or maximum [0] / [1].
    const auto exampleWith = [&](unsigned tag, long long value) {
        // The tag tells which field is written, 0 for minimum and 1 for maximum. A minimum of 0 is
        // the default written out and is accepted by the row that uses it, while a minimum of 1 is
        // refused.
        return der::sequence({dnsName("example.org"), der::implicitTag(tag, der::integer(value))});
    };
    // 1,024 dNSName subtrees, the first example.org, and a leaf of n hosts below example.org:
    // with its three subject attributes, n + 3 names against the subtrees.
    std::vector<Bytes> manyBases{dnsName("example.org")};
    // Starts at 1 because the list already holds example.org, so the total is 1,024. The added
    // domains match none of the hosts.
    for (int i = 1; i < 1024; ++i)
        manyBases.push_back(dnsName("other-" + std::to_string(i) + ".test"));
    // Makes the leaf for the bound on comparisons: 1,021 hosts and 3 subject attributes are 1,024
    // names, times 1,024 subtrees is 1,048,576, just allowed. One host more gives 1,025 names and
    // is refused before anything is compared.
    const auto manyHosts = [&](int n) {
        std::vector<Bytes> hosts;
        for (int i = 0; i < n; ++i)
            hosts.push_back(dnsName("host-" + std::to_string(i) + ".example.org"));
        return leafWith(hosts, {});
    };
    // A path length of 0 allows end entities directly below the CA and no further CA. The version
    // with 1 below allows one CA in between.
    const std::vector<Bytes> limitedZero{ext::basicConstraints(true, 0), ext::keyUsage({ext::keyCertSign})};
    const std::vector<Bytes> limitedOne{ext::basicConstraints(true, 1), ext::keyUsage({ext::keyCertSign})};
    constexpr int OK = CertStatusInfo::PATH_OK;
    constexpr int NAMES = CertStatusInfo::PATH_NAME_CONSTRAINTS;
    constexpr int UNREAD = -1;  // the leaf does not parse
    constexpr bool BEYOND_OPENSSL = true;
    // One row is a path and the judgement expected of it. The tail fields have defaults, so a
    // simple row gives the first six values and special ones add to them.
    struct Row {
        std::string what;
        std::vector<Bytes> intermediates;  // the root's child first
        Bytes leaf;
        // Whether the four path flags of the record (signature, validity, full path, trust) are
        // true together. OpenSSL's exit code is compared with the same value.
        bool verified;
        // The reason kept in the record. It is PATH_OK for a verified path, and UNREAD where the
        // leaf does not get as far as a proof.
        int pathStatus;
        // A line the trace has to hold. Rows that leave it empty do not check the trace; they
        // repeat a case whose text is already pinned by a neighbouring row.
        std::string traceLine;
        // Where the rule here is not OpenSSL's, its verdict is the other one: RFC 4518 asks what
        // it does not do (it neither normalises nor refuses Unicode), it binds no German otherName
        // and reads a name of unknown form as what it seems, and the rows say why.
        bool beyondOpenSsl = false;
        // Lines the viewer shows of the leaf's subject and alternative names (when given).
        std::vector<std::wstring> shown = {};
        // The identifier (arcs with blanks) of an extension a certificate of the path carries
        // critical and that cannot be read: listed as such, critical as it came, and no class
        // holds any part of it.
        std::string unreadable = "";
    };
    // The start shared by most refusals below. Both serials are the 17921 of specOf, and the leaf
    // is named by its CN, so it fits leaves made with that subject alone.
    const std::string constrainedLeaf = "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 ";
    // A holder C=DE, <organisation attribute as written>, CN=Palvorin Leaf.
    const auto holderWithAttribute = [](const Bytes& attribute) {
        // The Name is put together element by element, so that the middle attribute can be any
        // bytes, even ones that are no proper attribute. C before and CN after it are well formed,
        // which lets a row show that one bad attribute affects the reading of the whole name.
        return der::sequence({der::set({der::sequence({der::oid("2.5.4.6"), der::printableString("DE")})}), der::set({attribute}),
                              der::set({der::sequence({der::oid("2.5.4.3"), der::printableString("Palvorin Leaf")})})});
    };
    const auto organisationTyped = [](const char* typeHex) {
        // The value is an ordinary PrintableString "Evil"; what varies is the encoding of the
        // attribute type before it.
        return der::sequence({der::fromHex(typeHex), der::printableString("Evil")});
    };
    // UCS-4 octets of ASCII text, a UniversalString's content.
    const auto ucs4 = [](const std::string& text) {
        std::string octets;
        // Each ASCII character becomes four octets, three zeros and itself. The length 3 has to be
        // given, because a string made from the literal alone would end at its first zero and be
        // empty.
        for (const char c : text)
            octets += std::string("\0\0\0", 3) + c;
        return octets;
    };
    const Bytes excludedBadge = der::explicitTag(
        4, simcerts::NameBuilder().add("C", "DE").add("O", StringType::Utf8, "Evil#Corp").der());
    // The line of the viewer for the CN, with the blank it writes after the value. The comparison
    // is exact, so the blank counts.
    const std::wstring leafLine = L"Name: Palvorin Leaf ";
    // A vector and no array, because the blocks after this list append further rows that are
    // computed in loops. They all go through the one loop at the end.
    std::vector<Row> rows = {
        {"an end entity without extensions issues",
         {build(rootName, plainName, "ca", {}, "root")},
         leafUnder(plainName, "ca"),
         false,
         CertStatusInfo::PATH_ISSUER_NOT_CA,
         "issuer Palvorin Plain End Entity/serial=17921 is no CA (no BasicConstraints cA TRUE)"},
        {"a CA limited to 0 issues a sub-CA",
         {build(rootName, limitedName, "ca", limitedZero, "root"), build(limitedName, subName, "chain-ca", caExtensions(), "ca")},
         leafUnder(subName, "chain-ca"),
         false,
         CertStatusInfo::PATH_LENGTH_EXCEEDED,
         "pathLenConstraint 0 of Palvorin Limited CA/serial=17921 exceeded: 1 CA certificates below it"},
        {"a CA limited to 1 issues a sub-CA",
         {build(rootName, limitedName, "ca", limitedOne, "root"), build(limitedName, subName, "chain-ca", caExtensions(), "ca")},
         leafUnder(subName, "chain-ca"),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA limited to 0 issues an end entity",
         {build(rootName, limitedName, "ca", limitedZero, "root")},
         leafUnder(limitedName, "ca"),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA permitting example.org names a host of it",
         {constrainedCa({dnsName("example.org")}, {})},
         leafNamed("mail.example.org", {}),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA permitting example.org names a host elsewhere",
         {constrainedCa({dnsName("example.org")}, {})},
         leafNamed("www.example.com", {}),
         false,
         CertStatusInfo::PATH_NAME_CONSTRAINTS,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the dNSName "
         "\"www.example.com\" outside the permitted subtrees"},
        {"a CA excluding its own organisation names a holder in it",
         {constrainedCa({}, {ourOrganisation})},
         leafNamed("mail.example.org", {}),
         false,
         CertStatusInfo::PATH_NAME_CONSTRAINTS,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the "
         "directoryName \"2.5.4.6=DE, 2.5.4.10=Palvorin Test, 2.5.4.3=Palvorin Leaf\" inside an excluded subtree"},
        {"a CA permitting another organisation names a holder in its own",
         {constrainedCa({otherOrganisation}, {})},
         leafNamed("mail.example.org", {}),
         false,
         CertStatusInfo::PATH_NAME_CONSTRAINTS,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the "
         "directoryName \"2.5.4.6=DE, 2.5.4.10=Palvorin Test, 2.5.4.3=Palvorin Leaf\" outside the permitted subtrees"},
        {"a CA permitting its own organisation names a holder in it",
         {constrainedCa({ourOrganisation}, {otherOrganisation})},
         leafNamed("mail.example.org", {}),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA permitting 192.0.2.0/24 names an address in it",
         {constrainedCa({address({192, 0, 2, 0, 255, 255, 255, 0})}, {})},
         leafWith({address({192, 0, 2, 7})}, {}),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA permitting 192.0.2.0/24 names an address elsewhere",
         {constrainedCa({address({192, 0, 2, 0, 255, 255, 255, 0})}, {})},
         leafWith({address({198, 51, 100, 7})}, {}),
         false,
         CertStatusInfo::PATH_NAME_CONSTRAINTS,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the iPAddress "
         "\"C6 33 64 07 \" outside the permitted subtrees"},
        {"an end entity carries an unknown critical extension",
         {constrainedCa({dnsName("example.org")}, {})},
         leafNamed("mail.example.org", {ext::extension("1.3.6.1.4.1.99999.1", der::null(), true)}),
         false,
         CertStatusInfo::PATH_UNKNOWN_CRITICAL,
         "Palvorin Leaf/serial=17921 carries the critical extension 1 3 6 1 4 1 99999 1, which is not decoded"},
        {"an end entity carries an unknown extension, not critical",
         {constrainedCa({dnsName("example.org")}, {})},
         leafNamed("mail.example.org", {ext::extension("1.3.6.1.4.1.99999.1", der::null(), false)}),
         true,
         CertStatusInfo::PATH_OK,
         ""},
        {"a CA carries an unknown critical extension",
         {build(rootName, limitedName, "ca", {ext::basicConstraints(true), ext::keyUsage({ext::keyCertSign}),
                                               ext::extension("1.3.6.1.4.1.99999.1", der::null(), true)}, "root")},
         leafUnder(limitedName, "ca"),
         false,
         CertStatusInfo::PATH_UNKNOWN_CRITICAL,
         "Palvorin Limited CA/serial=17921 carries the critical extension 1 3 6 1 4 1 99999 1, which is not decoded"},
        // Directory names: case, insignificant spaces and the string type do not count.
        {"an excluded organisation in upper case",
         {constrainedCa({}, {evil})},
         leafOf(holderIn(StringType::Printable, "EVIL"), {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the "
         "directoryName \"2.5.4.6=DE, 2.5.4.10=EVIL, 2.5.4.3=Palvorin Leaf\" inside an excluded subtree"},
        {"an excluded organisation after a space", {constrainedCa({}, {evil})}, leafOf(holderIn(StringType::Printable, " Evil"), {}),
         false, NAMES, ""},
        {"an excluded organisation as UTF8String", {constrainedCa({}, {evil})}, leafOf(holderIn(StringType::Utf8, "Evil"), {}),
         false, NAMES, ""},
        {"a permitted organisation in lower case", {constrainedCa({good}, {})}, leafOf(holderIn(StringType::Printable, "good"), {}),
         true, OK, ""},
        {"a permitted organisation as BMPString in capitals, its blanks doubled",
         {constrainedCa({ourOrganisation}, {})},
         leafOf(holderIn(StringType::Bmp, "PALVORIN  TEST "), {}),
         true,
         OK,
         ""},
        // Names that cannot be read.
        {"a primitive subjectAltName list, critical",
         {constrainedCa({dnsName("example.org")}, {})},
         leafOf(testName("Palvorin Leaf"), {ext::extension("2.5.29.17", primitive(der::sequence({dnsName("evil.com")})), true)}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has a subjectAltName "
         "that cannot be read"},
        {"a primitive subjectAltName list, not critical",
         {constrainedCa({}, {dnsName("evil.com")})},
         leafOf(testName("Palvorin Leaf"), {ext::extension("2.5.29.17", primitive(der::sequence({dnsName("evil.com")})), false)}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has a subjectAltName "
         "that cannot be read"},
        {"a subjectAltName with one malformed element",
         {constrainedCa({}, {dnsName("evil.com")})},
         leafWith({dnsName("evil.com"), der::tlv(0x89, {0x01})}, {}),
         false,
         NAMES,
         ""},
        {"a primitive subject Name", {constrainedCa({}, {evil})}, leafOf(primitive(holderIn(StringType::Printable, "Evil")), {}),
         false, UNREAD, ""},
        {"a CA whose NameConstraints, not critical, do not decode",
         {constrainedCaOf({der::tlv(0x30, {})}, {}, false)},
         leafNamed("mail.example.org", {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: they cannot be read"},
        // Strings and general names in forms DER does not allow: not their octets, not empty.
        {"an excluded organisation as a constructed PrintableString",
         {constrainedCa({}, {evil})},
         leafOf(holderWritten("33 06 13 04 45 76 69 6C"), {}),
         false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read"},
        {"an excluded organisation as a constructed UTF8String of two segments", {constrainedCa({}, {evil})},
         leafOf(holderWritten("2C 08 0C 02 45 76 0C 02 69 6C"), {}), false, NAMES, ""},
        {"an excluded organisation in the high-tag-number form", {constrainedCa({}, {evil})},
         leafOf(holderWritten("1F 13 04 45 76 69 6C"), {}), false, NAMES, ""},
        {"an excluded host as a constructed dNSName",
         {constrainedCa({}, {dnsName("evil.com")})},
         leafWith({der::tlv(0xA2, der::ia5String("evil.com"))}, {}),
         false,
         NAMES,
         constrainedLeaf + "has a subjectAltName name whose form cannot be read"},
        {"an excluded host as a constructed dNSName of two segments", {constrainedCa({}, {dnsName("evil.com")})},
         leafWith({der::tlv(0xA2, der::concat({der::ia5String("evil"), der::ia5String(".com")}))}, {}), false, NAMES, ""},
        // NameConstraints that do not decode as DER bind every path through their CA, critical or
        // not (critical, they are refused before as an unknown critical extension).
        {"a CA whose NameConstraints do not parse",
         {constrainedCaWith(der::fromHex("30 03 A0 01 00"), false)},
         leafNamed("mail.example.org", {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: they cannot be read"},
        {"a CA whose NameConstraints are a primitive SEQUENCE",
         {constrainedCaWith(primitive(der::sequence({der::implicitTag(0, der::sequence(subtreesOf({dnsName("example.org")})))})),
                            false)},
         leafNamed("www.evil.com", {}), false, NAMES, "name constraints of Palvorin Constrained CA/serial=17921: they cannot be read"},
        {"a CA whose NameConstraints carry two permitted parts",
         {constrainedCaWith(der::sequence({der::implicitTag(0, der::sequence(subtreesOf({dnsName("example.org")}))),
                                           der::implicitTag(0, der::sequence(subtreesOf({dnsName("evil.com")})))}),
                            false)},
         leafNamed("www.evil.com", {}), false, NAMES, "name constraints of Palvorin Constrained CA/serial=17921: they cannot be read"},
        {"a CA whose permitted base is a constructed dNSName",
         {constrainedCaOf({der::sequence({der::tlv(0xA2, der::ia5String("example.org"))})}, {}, false)},
         leafNamed("www.evil.com", {}), false, NAMES, "name constraints of Palvorin Constrained CA/serial=17921: they cannot be read"},
        // RFC 4518: NFKC and the prohibited code points, which OpenSSL does not apply.
        {"an excluded organisation with a decomposed umlaut", {constrainedCa({}, {doctors})},
         leafOf(holderIn(StringType::Utf8, "A\xCC\x88rzte"), {}), false, NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=A\xCC\x88rzte, 2.5.4.3=Palvorin Leaf\" inside an "
                           "excluded subtree", BEYOND_OPENSSL},
        {"an excluded organisation in fullwidth capitals", {constrainedCa({}, {evil})},
         leafOf(holderIn(StringType::Utf8, "\xEF\xBC\xA5\xEF\xBC\xB6\xEF\xBC\xA9\xEF\xBC\xAC"), {}), false, NAMES, "",
         BEYOND_OPENSSL},
        {"a permitted organisation with a decomposed umlaut", {constrainedCa({goodness}, {})},
         leafOf(holderIn(StringType::Utf8, "Gu\xCC\x88te"), {}), true, OK, "", BEYOND_OPENSSL},
        {"a permitted organisation in fullwidth letters", {constrainedCa({good}, {})},
         leafOf(holderIn(StringType::Utf8, "\xEF\xBD\x87\xEF\xBD\x8F\xEF\xBD\x8F\xEF\xBD\x84"), {}), true, OK, "",
         BEYOND_OPENSSL},
        // A space before a combining mark is part of a character, not an insignificant space.
        {"an excluded organisation ending in an acute accent, the holder's with a space before it",
         {constrainedCa({}, {organisationIn("Evil\xC2\xB4")})}, leafOf(holderIn(StringType::Utf8, "Evil \xC2\xB4"), {}), true,
         OK, ""},
        {"an excluded organisation ending in an acute accent, the holder's as a space and a combining acute",
         {constrainedCa({}, {organisationIn("Evil\xC2\xB4")})}, leafOf(holderIn(StringType::Utf8, "Evil \xCC\x81"), {}), false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=Evil \xCC\x81, 2.5.4.3=Palvorin Leaf\" inside an "
                           "excluded subtree", BEYOND_OPENSSL},
        {"a permitted organisation starting with a macron, the holder's with a combining macron alone",
         {constrainedCa({organisationIn("\xC2\xAFGood")}, {})}, leafOf(holderIn(StringType::Utf8, "\xCC\x84Good"), {}), false,
         NAMES, ""},
        {"a permitted organisation starting with a cedilla, the holder's with spaces before it",
         {constrainedCa({organisationIn("\xC2\xB8Good")}, {})}, leafOf(holderIn(StringType::Utf8, "  \xC2\xB8Good"), {}), true,
         OK, ""},
        // A name that cannot be read binds only where its form is constrained: a subject DN
        // below directoryName subtrees, its emailAddress below rfc822Name subtrees, each name
        // of the subjectAltName below subtrees of its form; through every CA above it.
        {"a capital sharp s in the holder's name under a CA permitting example.org hosts",
         {constrainedCa({dnsName("example.org")}, {})}, leafOf(sharpS, {hostOfExample}), true, OK, ""},
        {"U+FFFD in the holder's organisation under a CA excluding evil.com", {constrainedCa({}, {dnsName("evil.com")})},
         leafOf(replaced, {hostOfExample}), true, OK, ""},
        {"a capital sharp s in the holder's name under a CA excluding an organisation", {constrainedCa({}, {evil})},
         leafOf(sharpS, {hostOfExample}), false, NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: GRO\xE1\xBA\x9EHANDEL/serial=17921 has the "
         "directoryName \"2.5.4.6=DE, 2.5.4.3=GRO\xE1\xBA\x9EHANDEL\" which cannot be read", BEYOND_OPENSSL},
        {"U+FFFD in the holder's organisation under a sub-CA permitting example.org hosts of a CA excluding an "
         "organisation, not critical",
         {constrainedCaOf({}, subtreesOf({evil}), false), exampleSubCa}, subCaLeafOf(replaced), false, NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=Gut\xEF\xBF\xBD, 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read", BEYOND_OPENSSL},
        {"a capital sharp s in the holder's name under a sub-CA permitting example.org hosts of a CA permitting "
         "example.org hosts",
         {constrainedCa({dnsName("example.org")}, {}), exampleSubCa}, subCaLeafOf(sharpS), true, OK, ""},
        {"an emailAddress without '@' under a CA permitting example.org hosts", {constrainedCa({dnsName("example.org")}, {})},
         leafOf(mailWithoutAt, {hostOfExample}), true, OK, ""},
        {"an emailAddress without '@' under a CA excluding a mail domain", {constrainedCa({}, {mail("evil.com")})},
         leafOf(mailWithoutAt, {hostOfExample}), false, NAMES,
         constrainedLeaf + "has the rfc822Name \"anna.example.org\" to which the subtrees cannot be applied"},
        // A subjectAltName name whose form is a guess (a BER form, trailing elements) may stand for
        // a name of any form: it binds below every CA that constrains names.
        {"a constructed dNSName under a CA excluding an organisation", {constrainedCa({}, {evil})},
         leafWith({der::tlv(0xA2, der::ia5String("evil.com"))}, {}), false, NAMES,
         constrainedLeaf + "has a subjectAltName name whose form cannot be read", BEYOND_OPENSSL},
        {"an otherName carrying a dNSName after its value under a CA excluding that host",
         {constrainedCa({}, {dnsName("evil.com")})},
         leafWith({der::tlv(0xA0, der::concat({der::oid("1.3.6.1.4.1.311.20.2.3"),
                                               der::explicitTag(0, der::utf8String("a@example.org")), dnsName("evil.com")}))},
                  {}),
         false, NAMES, constrainedLeaf + "has a subjectAltName name whose form cannot be read", false,
         {L"OtherName:", L"(nicht lesbar)"}},
        {"an otherName under a CA excluding a host", {constrainedCa({}, {dnsName("evil.com")})},
         leafWith({der::tlv(0xA0, der::concat({der::oid("1.3.6.1.4.1.311.20.2.3"),
                                               der::explicitTag(0, der::utf8String("a@example.org"))})),
                   dnsName("www.example.org")},
                  {}),
         true, OK, ""},
        {"an otherName of two values under a CA permitting example.org hosts", {constrainedCa({dnsName("example.org")}, {})},
         leafWith({der::tlv(0xA0, der::concat({der::oid("1.3.6.1.4.1.311.20.2.3"),
                                               der::explicitTag(0, der::concat({der::utf8String("a@example.org"),
                                                                                dnsName("evil.com")}))})),
                   dnsName("www.example.org")},
                  {}),
         false, NAMES, constrainedLeaf + "has a subjectAltName name whose form cannot be read"},
        {"a directoryName with U+FFFD in the subjectAltName under a CA permitting example.org hosts",
         {constrainedCa({dnsName("example.org")}, {})}, leafWith({dnsName("mail.example.org"), replacedInAltName}, {}), true,
         OK, ""},
        {"a directoryName with U+FFFD in the subjectAltName under a CA permitting the holder's organisation",
         {constrainedCa({ourOrganisation}, {})}, leafWith({dnsName("mail.example.org"), replacedInAltName}, {}), false, NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=Gut\xEF\xBF\xBD\" which cannot be read"},
        {"an organisation with a code point RFC 4518 prohibits", {constrainedCa({}, {evil})},
         leafOf(holderIn(StringType::Utf8, "Evil\xEE\x80\x80"), {}), false, NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=Evil\xEE\x80\x80, 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read", BEYOND_OPENSSL},
        // One reading of every value for the viewer and the check: what the viewer shows is what
        // the constraints compare, or both cannot read it.
        {"an excluded organisation under a padded attribute type",
         {constrainedCa({}, {evil})},
         leafOf(holderWithAttribute(organisationTyped("06 04 55 04 80 0A")), {}),
         false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, (nicht lesbar)=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read",
         false,
         {L"(nicht lesbar): (nicht lesbar) ", leafLine}},
        {"an excluded organisation under a cut attribute type", {constrainedCa({}, {evil})},
         leafOf(holderWithAttribute(organisationTyped("06 04 55 04 0A 80")), {}), false, NAMES, "", false,
         {L"(nicht lesbar): (nicht lesbar) "}},
        // An attribute whose type cannot be read may be an emailAddress: it binds below every CA
        // that constrains mail names (and, the DN unreadable, directory names).
        {"an emailAddress under a padded type below an excluded mail domain", {constrainedCa({}, {mail("example.org")})},
         leafOf(holderWithAttribute(der::sequence({der::fromHex("06 0A 2A 86 48 86 F7 0D 01 09 80 01"),
                                                   der::ia5String("a@example.org")})),
                {hostOfExample}),
         false, NAMES, constrainedLeaf + "has a subject attribute whose type cannot be read, an emailAddress or not", false,
         {L"(nicht lesbar): (nicht lesbar) "}},
        {"an emailAddress under a cut type below an excluded mail domain", {constrainedCa({}, {mail("example.org")})},
         leafOf(holderWithAttribute(der::sequence({der::fromHex("06 09 2A 86 48 86 F7 0D 01 09 81"),
                                                   der::ia5String("a@example.org")})),
                {hostOfExample}),
         false, NAMES, constrainedLeaf + "has a subject attribute whose type cannot be read, an emailAddress or not"},
        {"an emailAddress under a padded type below a permitted mail domain", {constrainedCa({mail("example.org")}, {})},
         leafOf(holderWithAttribute(der::sequence({der::fromHex("06 0A 2A 86 48 86 F7 0D 01 09 80 01"),
                                                   der::ia5String("a@example.org")})),
                {hostOfExample}),
         false, NAMES, ""},
        {"an emailAddress under a cut type below a permitted mail domain", {constrainedCa({mail("example.org")}, {})},
         leafOf(holderWithAttribute(der::sequence({der::fromHex("06 09 2A 86 48 86 F7 0D 01 09 81"),
                                                   der::ia5String("a@example.org")})),
                {hostOfExample}),
         false, NAMES, ""},
        {"an emailAddress below a permitted mail domain", {constrainedCa({mail("example.org")}, {})},
         leafOf(holderWithAttribute(der::sequence({der::oid("1.2.840.113549.1.9.1"), der::ia5String("a@example.org")})), {}),
         true, OK, "", false, {L"E-Mail: a@example.org "}},
        {"an emailAddress under a padded type below a CA permitting example.org hosts",
         {constrainedCa({dnsName("example.org")}, {})},
         leafOf(holderWithAttribute(der::sequence({der::fromHex("06 0A 2A 86 48 86 F7 0D 01 09 80 01"),
                                                   der::ia5String("a@example.org")})),
                {hostOfExample}),
         true, OK, "", BEYOND_OPENSSL},
        // A mail name beyond ASCII is none the subtrees apply to.
        {"an emailAddress beyond ASCII below an excluded mail domain", {constrainedCa({}, {mail("example.org")})},
         leafOf(holderWithAttribute(der::sequence({der::oid("1.2.840.113549.1.9.1"), der::utf8String("j\xC3\xBCrgen@example.org")})),
                {}),
         false, NAMES, constrainedLeaf + "has the rfc822Name \"j\xC3\xBCrgen@example.org\" to which the subtrees cannot be applied",
         false, {L"E-Mail: j\u00FCrgen@example.org "}},
        {"an emailAddress beyond ASCII below a permitted mail domain", {constrainedCa({mail("example.org")}, {})},
         leafOf(holderWithAttribute(der::sequence({der::oid("1.2.840.113549.1.9.1"), der::utf8String("j\xC3\xBCrgen@example.org")})),
                {}),
         false, NAMES, ""},
        {"an emailAddress as UniversalString under an excluded mail domain",
         {constrainedCa({}, {mail("example.org")})},
         leafOf(holderWithAttribute(der::sequence({der::oid("1.2.840.113549.1.9.1"), der::stringRaw(28, ucs4("a@example.org"))})),
                {}),
         false,
         NAMES,
         constrainedLeaf + "has the rfc822Name \"a@example.org\" inside an excluded subtree",
         false,
         {L"E-Mail: a@example.org "}},
        {"an excluded organisation as a TeletexString with a T.61 diaeresis",
         {constrainedCa({}, {doctors})},
         leafOf(holderWritten("14 06 C8 41 72 7A 74 65"), {}),
         false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=\xC3\x84rzte (Lesart unsicher: T.61 oder Latin-1), "
                           "2.5.4.3=Palvorin Leaf\" which cannot be read",
         BEYOND_OPENSSL,
         {L"Organisation: \u00C4rzte (Lesart unsicher: T.61 oder Latin-1) "}},
        {"a permitted organisation as a TeletexString with a T.61 diaeresis", {constrainedCa({goodness}, {})},
         leafOf(holderWritten("14 05 47 C8 75 74 65"), {}), false, NAMES, "", false,
         {L"Organisation: G\u00FCte (Lesart unsicher: T.61 oder Latin-1) "}},
        {"an excluded organisation as a TeletexString with the T.61 number sign", {constrainedCa({}, {excludedBadge})},
         leafOf(holderWritten("14 09 45 76 69 6C A6 43 6F 72 70"), {}), false, NAMES, "", BEYOND_OPENSSL,
         {L"Organisation: Evil#Corp (Lesart unsicher: T.61 oder Latin-1) "}},
        {"an excluded organisation as a PrintableString of UTF-8 octets", {constrainedCa({}, {doctors})},
         leafOf(holderWritten("13 06 C3 84 72 7A 74 65"), {}), false, NAMES, "", BEYOND_OPENSSL,
         {L"Organisation: (nicht lesbar) "}},
        {"a permitted organisation as a PrintableString of UTF-8 octets", {constrainedCa({goodness}, {})},
         leafOf(holderWritten("13 05 47 C3 BC 74 65"), {}), false, NAMES, "", false, {L"Organisation: (nicht lesbar) "}},
        {"a TeletexString of plain letters in a permitted organisation", {constrainedCa({good}, {})},
         leafOf(holderWritten("14 04 47 6F 6F 64"), {}), true, OK, "", false, {L"Organisation: Good "}},
        {"an excluded organisation wrapped in a SEQUENCE",
         {constrainedCa({}, {evil})},
         leafOf(holderWritten("30 06 13 04 45 76 69 6C"), {}),
         false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read",
         BEYOND_OPENSSL,
         {L"Organisation: (nicht lesbar) "}},
        {"an excluded organisation wrapped in a SET", {constrainedCa({}, {evil})},
         leafOf(holderWritten("31 06 13 04 45 76 69 6C"), {}), false, NAMES, "", false,
         {L"Organisation: (nicht lesbar) "}},
        {"a directoryName of a permitted and an excluded Name",
         {constrainedCa({}, {evil})},
         leafWith({der::tlv(0xA4, der::concat({simcerts::NameBuilder().add("C", "DE").add("O", "Good").der(),
                                               simcerts::NameBuilder().add("C", "DE").add("O", "Evil").der()}))},
                  {}),
         false,
         NAMES,
         "",
         false,
         {L"Verzeichnisname:", L"(nicht lesbar)"}},
        {"an otherName with an element after its value",
         {constrainedCa({}, {dnsName("evil.com"), der::tlv(0xA0, der::concat({der::oid("1.3.6.1.4.1.311.20.2.3"),
                                                                               der::explicitTag(0, der::utf8String("x@evil.com"))}))})},
         leafWith({der::tlv(0xA0, der::concat({der::oid("1.3.6.1.4.1.311.20.2.3"), der::explicitTag(0, der::utf8String("a@example.org")),
                                               der::utf8String("x@evil.com")}))},
                  {}),
         false,
         NAMES,
         "",
         false,
         {L"OtherName:", L"(nicht lesbar)"}},
        {"an excluded organisation followed by a NUL and more",
         {constrainedCa({}, {evil})},
         leafOf(holderWritten("0C 10 45 76 69 6C 00 43 6F 72 70 6F 72 61 74 69 6F 6E"), {}),
         false,
         NAMES,
         constrainedLeaf + "has the directoryName \"2.5.4.6=DE, 2.5.4.10=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which "
                           "cannot be read",
         BEYOND_OPENSSL,
         {L"Organisation: (nicht lesbar) "}},
        {"a host with a NUL under a permitted domain", {constrainedCa({dnsName("example.org")}, {})},
         leafWith({der::tlv(0x82, der::fromHex("65 76 69 6C 2E 63 6F 6D 00 2E 65 78 61 6D 70 6C 65 2E 6F 72 67"))}, {}), false,
         NAMES, constrainedLeaf + "has a dNSName that cannot be read", BEYOND_OPENSSL, {L"DNS:(nicht lesbar)"}},
        // Mail names and the empty bases.
        {"a mail name without '@' under a permitted mail host",
         {constrainedCa({mail("example.org")}, {})},
         leafWith({mail("example.org")}, {}),
         false,
         NAMES,
         constrainedLeaf + "has the rfc822Name \"example.org\" to which the subtrees cannot be applied"},
        {"a mail address under an empty permitted mail base",
         {constrainedCa({mail("")}, {})},
         leafWith({mail("anna@example.org")}, {}),
         false,
         NAMES,
         constrainedLeaf + "has the rfc822Name \"anna@example.org\" outside the permitted subtrees"},
        {"a host under an empty permitted dNSName base", {constrainedCa({dnsName("")}, {})},
         leafNamed("www.example.org", {}), true, OK, ""},
        // An extension the proof acts on (the validity model) that does not decode, critical.
        {"an end entity carries a critical validity model that does not parse",
         {build(rootName, limitedName, "ca", caExtensions(), "root")},
         build(limitedName, testName("Palvorin Leaf"), "ee",
               {ext::keyUsage({ext::digitalSignature}),
                ext::extension("1.3.6.1.4.1.8301.3.5", der::fromHex("30 03 06 01"), true)},
               "ca"),
         false,
         CertStatusInfo::PATH_UNKNOWN_CRITICAL,
         "Palvorin Leaf/serial=17921 carries the critical extension 1 3 6 1 4 1 8301 3 5, which is not decoded"},
        // URIs.
        {"a URI without a host under an excluded URI subtree",
         {constrainedCa({}, {uri("evil.org")})},
         leafWith({uri("mailto:x@evil.org")}, {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has the "
         "uniformResourceIdentifier \"mailto:x@evil.org\" to which the subtrees cannot be applied"},
        {"a URI under an empty permitted URI base",
         {constrainedCa({uri("")}, {})},
         leafWith({uri("http://www.example.org/")}, {}),
         false,
         NAMES,
         ""},
        {"a URI of another host under an excluded URI subtree", {constrainedCa({}, {uri("evil.org")})},
         leafWith({uri("http://www.example.org/")}, {}), true, OK, ""},
        // Minimum and maximum, malformed addresses.
        {"a subtree with a minimum of 1",
         {constrainedCaOf({exampleWith(0, 1)}, {})},
         leafNamed("mail.example.org", {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: the dNSName subtree \"example.org\" has a minimum "
         "or maximum"},
        {"a subtree with a maximum", {constrainedCaOf({exampleWith(1, 5)}, {})}, leafNamed("mail.example.org", {}), false, NAMES, ""},
        {"a subtree with its minimum 0 written out", {constrainedCaOf({exampleWith(0, 0)}, {})}, leafNamed("mail.example.org", {}),
         true, OK, ""},
        {"an iPAddress base of five octets",
         {constrainedCa({address({192, 0, 2, 0, 255})}, {})},
         leafWith({address({192, 0, 2, 7})}, {}),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: the iPAddress subtree \"C0 00 02 00 FF \" cannot be "
         "applied"},
        {"an address of five octets",
         {constrainedCa({}, {address({198, 51, 100, 0, 255, 255, 255, 0})})},
         leafWith({address({192, 0, 2, 7, 1})}, {}),
         false,
         NAMES,
         ""},
        // The names × subtrees bound, 2^20.
        {"1,024 names against 1,024 subtrees", {constrainedCa(manyBases, {})}, manyHosts(1021), true, OK, ""},
        {"1,025 names against 1,024 subtrees",
         {constrainedCa(manyBases, {})},
         manyHosts(1022),
         false,
         NAMES,
         "name constraints of Palvorin Constrained CA/serial=17921: Palvorin Leaf/serial=17921 has 1025 names against "
         "1024 subtrees, more than 1048576 comparisons"},
    };
    // Values of the other types a name may hold, each in DER and in a twin DER does not allow
    // (unused bits set, a leading 00, no seconds, a fraction of 0): a CA excluding the DER value
    // refuses it and its twin, which both roads cannot read; the twin binds only below directory
    // names, and another DER value is no excluded one. OpenSSL takes of these types only a BIT
    // STRING in a name (its unused bits masked, so the twin is the excluded value to it); a
    // certificate with one of the others it cannot load, so it verifies none of them.
    const struct {
        const char* what;
        const char* type;
        // Three forms of one type: the value the CA excludes, the same value in an encoding DER
        // does not allow, and a different value in proper DER. Together they show that equality
        // decides and that an unreadable value does not pass for a different one.
        Bytes value;
        Bytes twin;
        Bytes other;
        // Feeds the last field of the rows below. Where OpenSSL cannot load a certificate with
        // such a value, it refuses also the rows that verify here, and these have to be marked.
        bool openSslReadsIt;
    } derTwins[] = {
        {"an x500UniqueIdentifier BIT STRING", "2.5.4.45", der::fromHex("03 02 07 80"), der::fromHex("03 02 07 81"),
         der::fromHex("03 02 07 00"), true},
        {"an INTEGER", "1.3.6.1.4.1.99999.7", der::fromHex("02 01 05"), der::fromHex("02 02 00 05"), der::fromHex("02 01 06"),
         false},
        {"a UTCTime", "1.3.6.1.4.1.99999.8", der::utcTime("080101000000Z"), der::utcTime("0801010000Z"),
         der::utcTime("080101000001Z"), false},
        {"a GeneralizedTime dateOfBirth", "1.3.6.1.5.5.7.9.1", der::generalizedTime("19700101120000Z"),
         der::generalizedTime("19700101120000.0Z"), der::generalizedTime("19700101120000.5Z"), false},
    };
    // Makes four rows for each type: the excluded value, its twin below the same CA, the twin
    // below a CA that constrains hosts alone, and another value. The first two are refused, the
    // last two pass.
    for (const auto& twin : derTwins) {
        const auto holderWith = [&](const Bytes& value) {
            return simcerts::NameBuilder().add("C", "DE").addRaw(twin.type, value).add("CN", "Palvorin Leaf").der();
        };
        // The base ends with the value in question, and the holder's name continues with a CN, so
        // the holder lies below the base exactly when the two values agree.
        const Bytes excluded =
            der::explicitTag(4, simcerts::NameBuilder().add("C", "DE").addRaw(twin.type, twin.value).der());
        const std::string what = twin.what;
        // Not marked as differing from OpenSSL even for types it cannot load: failing to load is a
        // failed verification too, and the row expects a refusal.
        rows.push_back({what + " excluded", {constrainedCa({}, {excluded})}, leafOf(holderWith(twin.value), {}), false, NAMES, ""});
        // Refused for another reason than the row above: the value is not found equal but cannot
        // be read, and the trace has to say so. The type itself reads and is shown with its
        // number.
        rows.push_back({what + " not in DER below the CA excluding it", {constrainedCa({}, {excluded})},
                        leafOf(holderWith(twin.twin), {}), false, NAMES,
                        constrainedLeaf + "has the directoryName \"2.5.4.6=DE, " + std::string(twin.type) +
                            "=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which cannot be read"});
        // The unreadable value is in the directory name, and this CA constrains hosts. The two do
        // not meet, so the path holds.
        rows.push_back({what + " not in DER below a CA permitting example.org hosts", {constrainedCa({dnsName("example.org")}, {})},
                        leafOf(holderWith(twin.twin), {hostOfExample}), true, OK, "", !twin.openSslReadsIt});
        // The text after the first blank is taken to drop the article: "an INTEGER" becomes
        // "another INTEGER".
        rows.push_back({"another " + what.substr(what.find(' ') + 1) + " below the CA excluding one", {constrainedCa({}, {excluded})},
                        leafOf(holderWith(twin.other), {}), true, OK, "", !twin.openSslReadsIt});
    }
    // Lengths DER does not allow (the long form where the short one serves, a leading zero octet,
    // the indefinite form) in the holder's attribute O=Evil: OpenSSL reads them as if they were
    // DER, so to it the holder is in the excluded C=DE, O=Evil. Neither road reads such an
    // attribute: the CA excluding O=Evil refuses it all the same, and a CA constraining only
    // hosts lets it pass.
    const auto indefinite = [](const Bytes& element) {
        // Replaces a short length by 80 and puts two zero octets at the end. The copy starts at
        // index 2, which presumes one identifier and one length octet, so the element passed in
        // must have fewer than 128 octets of content.
        Bytes out{element[0], 0x80};
        out.insert(out.end(), element.begin() + 2, element.end());
        out.insert(out.end(), {0x00, 0x00});
        return out;
    };
    const Bytes organisationType = der::oid("2.5.4.10");
    const Bytes evilValue = der::printableString("Evil");
    // The attribute in proper DER. The cases below damage one length in it at a time: of the
    // value, of the type, of the record itself or of the set around it.
    const Bytes evilRecord = der::sequence({organisationType, evilValue});
    const struct {
        const char* what;
        Bytes rdn;
        // Most cases leave the attribute type readable and show it by number. The last case
        // damages the type's own length, so the type as well as the value is shown as unreadable.
        const char* typeShown = "2.5.4.10";
    } berRdns[] = {
        {"its value's length in the long form", der::set({der::sequence({organisationType, der::withLongLength(evilValue, 1)})})},
        {"its value's length with a leading zero octet",
         der::set({der::sequence({organisationType, der::withLongLength(evilValue, 2)})})},
        {"its record's length in the long form", der::set({der::withLongLength(evilRecord, 1)})},
        {"its record in the indefinite form", der::set({indefinite(evilRecord)})},
        {"its RDN's length with a leading zero octet", der::withLongLength(der::set({evilRecord}), 2)},
        {"its RDN in the indefinite form", indefinite(der::set({evilRecord}))},
        {"its type's length in the long form", der::set({der::sequence({der::withLongLength(organisationType, 1), evilValue})}),
         "(nicht lesbar)"},
    };
    for (const auto& ber : berRdns) {
        // Built like the names from holderWithAttribute, but with the whole RDN given from
        // outside, because some cases damage the length of the SET itself.
        const Bytes holder = der::sequence({der::set({der::sequence({der::oid("2.5.4.6"), der::printableString("DE")})}), ber.rdn,
                                            der::set({der::sequence({der::oid("2.5.4.3"), der::printableString("Palvorin Leaf")})})});
        const std::string what = std::string("O=Evil with ") + ber.what;
        // OpenSSL refuses this too, for its own reason (it reads the name and finds it excluded),
        // so the verdicts agree and the row needs no mark.
        rows.push_back({what + " below a CA excluding it", {constrainedCa({}, {evil})}, leafOf(holder, {}), false, NAMES,
                        constrainedLeaf + "has the directoryName \"2.5.4.6=DE, " + ber.typeShown +
                            "=(nicht lesbar), 2.5.4.3=Palvorin Leaf\" which cannot be read"});
        // The same holder under a CA that constrains hosts alone. An unreadable directory name
        // does no harm where nobody compares directory names.
        rows.push_back({what + " below a CA permitting example.org hosts", {constrainedCa({dnsName("example.org")}, {})},
                        leafOf(holder, {hostOfExample}), true, OK, ""});
    }
    // The same in a subjectAltName name: the extension is not in DER, so none of its names is
    // known, and it binds below every CA that constrains names (beyond OpenSSL, which reads the
    // host); only an unconstrained CA lets it pass.
    const Bytes longEvilHost = der::withLongLength(dnsName("evil.com"), 1);
    // Has the name and the key of the constrained CA but no NameConstraints, so the leaves made
    // for that CA can be put below it unchanged. It serves as the counter-check to show that a
    // refusal came from the constraints.
    const Bytes unconstrainedCa = build(rootName, constrainedName, "ca", caExtensions(), "root");
    rows.push_back({"an excluded host whose dNSName's length is in the long form", {constrainedCa({}, {dnsName("evil.com")})},
                    leafWith({longEvilHost}, {}), false, NAMES, constrainedLeaf + "has a subjectAltName that cannot be read"});
    // The same unreadable name as in the row before, and it passes: without constraints nothing
    // asks what the name says.
    rows.push_back({"a host whose dNSName's length is in the long form below a CA without name constraints", {unconstrainedCa},
                    leafWith({longEvilHost}, {}), true, OK, ""});
    // OpenSSL reads the host and finds it permitted, while here the extension counts as unreadable
    // and is refused. That is why this row is marked and the one with the excluded host is not:
    // there both refuse.
    rows.push_back({"a permitted host whose dNSName's length is in the long form", {constrainedCa({dnsName("example.org")}, {})},
                    leafWith({der::withLongLength(dnsName("www.example.org"), 1)}, {}), false, NAMES,
                    constrainedLeaf + "has a subjectAltName that cannot be read", BEYOND_OPENSSL});
    // An emailAddress whose value's length is in the long form is a mail name that cannot be read.
    const Bytes longMailHolder = holderWithAttribute(
        der::sequence({der::oid("1.2.840.113549.1.9.1"), der::withLongLength(der::ia5String("a@example.org"), 1)}));
    // The value is shown as unreadable in the place of the address. It is still known to be a mail
    // name, because its attribute type reads, and so it binds below mail subtrees.
    rows.push_back({"an emailAddress whose length is in the long form below an excluded mail domain",
                    {constrainedCa({}, {mail("example.org")})}, leafOf(longMailHolder, {hostOfExample}), false, NAMES,
                    constrainedLeaf + "has the rfc822Name \"(nicht lesbar)\" to which the subtrees cannot be applied"});
    // The counterpart: below a CA that constrains hosts alone, the unreadable address is not asked
    // about.
    rows.push_back({"an emailAddress whose length is in the long form below a CA permitting example.org hosts",
                    {constrainedCa({dnsName("example.org")}, {})}, leafOf(longMailHolder, {hostOfExample}), true, OK, ""});
    // The subjectAltName is read once, by the general-names reader: the German profile's otherName
    // (type 0.2.262.1.10.3.0, a Name of one attribute) is a view over that reading. Followed by
    // another element, or tagged in another class, it is an otherName of unknown form and binds
    // below every CA that constrains names; its emailAddress, which the mail line shows, binds
    // as a mail name.
    const auto germanEntry = [](const Bytes& attribute, const std::vector<Bytes>& after = {}, std::uint8_t identifier = 0xA0) {
        // The entry consists of the type and, under [0], a Name of one attribute. Elements in
        // "after" follow behind the value, where an otherName has no place for them.
        std::vector<Bytes> parts{der::oid("0.2.262.1.10.3.0"), der::explicitTag(0, der::sequence({der::set({attribute})}))};
        parts.insert(parts.end(), after.begin(), after.end());
        // The identifier defaults to A0, the proper context-specific [0]. The shapes below pass E0
        // and 60, which have the same tag number in another class.
        return der::tlv(identifier, der::concat(parts));
    };
    const Bytes germanHolder = der::sequence({der::oid("2.5.4.3"), der::t61String("Anna Muster")});
    const Bytes germanMail = der::sequence({der::oid("1.2.840.113549.1.9.1"), der::t61String("anna@example.org")});
    // The text for a name whose kind is not known. It names no value, since there is none that
    // could be relied on.
    const std::string formUnknown = constrainedLeaf + "has a subjectAltName name whose form cannot be read";
    // Each shape names what the CA excludes. For the first three it is the very name hidden behind
    // the value; for the others an unrelated host is enough, because a name of unknown form binds
    // below any constraint.
    const struct {
        const char* what;
        Bytes entry;
        Bytes excluded;
    } germanShapes[] = {
        {"followed by a dNSName", germanEntry(germanHolder, {dnsName("evil.com")}), dnsName("evil.com")},
        {"followed by a directoryName", germanEntry(germanHolder, {evil}), evil},
        {"followed by an rfc822Name", germanEntry(germanHolder, {mail("a@example.org")}), mail("example.org")},
        {"followed by an empty OCTET STRING", germanEntry(germanHolder, {der::fromHex("04 00")}), dnsName("evil.com")},
        {"in the class PRIVATE", germanEntry(germanHolder, {}, 0xE0), dnsName("evil.com")},
        {"in the class APPLICATION", germanEntry(germanHolder, {}, 0x60), dnsName("evil.com")},
    };
    for (const auto& shape : germanShapes)
        rows.push_back({std::string("the German otherName ") + shape.what + " below a CA excluding that name",
                        {constrainedCa({}, {shape.excluded})}, leafWith({shape.entry}, {}), false, NAMES, formUnknown});
    // The well-formed entry passes below the same CA. The refusals before it therefore come from
    // the shape and not from the type.
    rows.push_back({"the German otherName alone below a CA excluding a host", {constrainedCa({}, {dnsName("evil.com")})},
                    leafWith({germanEntry(germanHolder)}, {}), true, OK, ""});
    // The address stands in the second entry, so the check must not stop after the first. OpenSSL
    // does not apply mail constraints to this type and accepts the path.
    rows.push_back({"the German otherName's emailAddress below its excluded mail domain", {constrainedCa({}, {mail("example.org")})},
                    leafWith({germanEntry(germanHolder), germanEntry(germanMail)}, {}), false, NAMES,
                    constrainedLeaf + "has the rfc822Name \"anna@example.org\" inside an excluded subtree", BEYOND_OPENSSL});
    rows.push_back({"the German otherName's emailAddress outside the permitted mail domain", {constrainedCa({mail("good.org")}, {})},
                    leafWith({germanEntry(germanMail)}, {}), false, NAMES,
                    constrainedLeaf + "has the rfc822Name \"anna@example.org\" outside the permitted subtrees", BEYOND_OPENSSL});
    // Here both accept, though for different reasons: this program compares the address and finds
    // it permitted, OpenSSL does not look at it. Hence no mark.
    rows.push_back({"the German otherName's emailAddress inside the permitted mail domain", {constrainedCa({mail("example.org")}, {})},
                    leafWith({germanEntry(germanMail)}, {}), true, OK, ""});
    // An extension whose identifier is no OBJECT IDENTIFIER in DER may be a subjectAltName (a
    // lenient reader takes it for one): the holder's alternative names are not known. The entry
    // is no Extension and counts as critical as well; the search refuses the CA above for the
    // names first.
    const Bytes evilHosts = der::sequence({dnsName("evil.com")});
    // Builds an extension entry whose identifier is given as raw octets, since the usual builder
    // would encode it properly. There is no critical flag, which stands for not critical.
    const auto entryUnder = [](const char* identifierHex, const Bytes& value) {
        return der::sequence({der::fromHex(identifierHex), der::octetString(value)});
    };
    // One identifier has a superfluous octet 80 in its last arc, the other lacks the end of the
    // arc. Neither is allowed to pass silently as some unknown, harmless extension.
    for (const auto& [what, identifier] : {std::pair{"padded", "06 04 55 1D 80 11"}, std::pair{"cut", "06 03 55 1D 91"}})
        rows.push_back({std::string("a subjectAltName under a ") + what + " identifier below a CA excluding its host",
                        {constrainedCa({}, {dnsName("evil.com")})}, leafOf(testName("Palvorin Leaf"), {entryUnder(identifier, evilHosts)}),
                        false, NAMES,
                        constrainedLeaf + "has an extension whose identifier cannot be read, a subjectAltName or not"});
    // The same on the CA's side: it may be NameConstraints, and then what binds is not known;
    // before that, the entry is no Extension and stops the path at the CA.
    {
        // The ordinary CA extensions stay complete, so the certificate would be a good issuer
        // without the extra entry.
        std::vector<Bytes> extensions = caExtensions();
        extensions.push_back(entryUnder("06 04 55 1D 80 1E",
                                        der::sequence({der::implicitTag(1, der::sequence(subtreesOf({dnsName("evil.com")})))})));
        // The reason is PATH_UNKNOWN_CRITICAL and not the name constraints: the entry on the CA
        // stops the path before names are compared. For the entry on the leaf above, the order was
        // the other way round.
        rows.push_back({"a CA's NameConstraints under a padded identifier", {build(rootName, constrainedName, "ca", extensions, "root")},
                        leafNamed("www.evil.com", {}), false, CertStatusInfo::PATH_UNKNOWN_CRITICAL,
                        "Palvorin Constrained CA/serial=17921 carries an extension entry without a readable identifier that is "
                        "no Extension, which counts as critical"});
    }
    // An extension's value is the encoding of one value, read whole: a second SEQUENCE after the
    // first, or octets after an indefinite-length list, are not passed over (OpenSSL reads the
    // first list alone and verifies both).
    const Bytes goodHosts = der::sequence({dnsName("good.org")});
    // The two zero octets end the list of indefinite length. What a row adds after them is outside
    // the list, but still inside the extension's value.
    const Bytes indefiniteGoodHosts = der::concat({der::fromHex("30 80"), dnsName("good.org"), der::fromHex("00 00")});
    // The first list names a harmless host and the second the excluded one. Reading the first
    // alone would let the excluded host through, so the extension as a whole counts as unreadable.
    rows.push_back({"a subjectAltName value of two lists below a CA excluding the second one's host",
                    {constrainedCa({}, {dnsName("evil.com")})},
                    leafOf(testName("Palvorin Leaf"), {ext::extension("2.5.29.17", der::concat({goodHosts, evilHosts}))}), false, NAMES,
                    constrainedLeaf + "has a subjectAltName that cannot be read", BEYOND_OPENSSL});
    rows.push_back({"an indefinite-length subjectAltName followed by a dNSName below a CA excluding that host",
                    {constrainedCa({}, {dnsName("evil.com")})},
                    leafOf(testName("Palvorin Leaf"),
                           {ext::extension("2.5.29.17", der::concat({indefiniteGoodHosts, dnsName("evil.com")}))}),
                    false, NAMES, constrainedLeaf + "has a subjectAltName that cannot be read", BEYOND_OPENSSL});
    // The harmless list alone, in the same value that began the two rows before, verifies. Their
    // refusal is therefore due to what follows it.
    rows.push_back({"a subjectAltName of good.org alone below a CA excluding evil.com", {constrainedCa({}, {dnsName("evil.com")})},
                    leafOf(testName("Palvorin Leaf"), {ext::extension("2.5.29.17", goodHosts)}), true, OK, ""});
    // x400Address and ediPartyName in their own inner forms: an ORAddress (standard attributes,
    // then optionally domain-defined and extension attributes) and an EDIPartyName (optionally
    // [0], then [1], each one DirectoryString); a dNSName after them is no part of either.
    const Bytes countryDE = der::fromHex("61 04 13 02 44 45");  // country-name [APPLICATION 1] "DE"
    // The partyName holds the text "evil.com", the very domain the CA excludes. As an ediPartyName
    // it is no host, so the well-formed case has to pass.
    const Bytes partyEvil = der::explicitTag(1, der::utf8String("evil.com"));
    const struct {
        const char* what;
        Bytes name;
        // Decides three columns of the row at once: the verdict, the status and whether a trace
        // line is expected.
        bool wellFormed;
        bool beyondOpenSsl;
        std::vector<std::wstring> shown;
    } ownForms[] = {
        {"an x400Address followed by a dNSName", der::tlv(0xA3, der::concat({der::sequence({}), dnsName("evil.com")})), false,
         true, {L"X400:(nicht lesbar)"}},
        {"an x400Address", der::tlv(0xA3, der::sequence({countryDE})), true, false, {L"X400:", L"DE"}},
        {"an ediPartyName followed by a dNSName", der::tlv(0xA5, der::concat({partyEvil, dnsName("evil.com")})), false,
         false, {L"EDIPartyName:", L"(nicht lesbar)"}},
        {"an ediPartyName",
         der::tlv(0xA5, der::concat({der::explicitTag(0, der::printableString("Palvorin")), partyEvil})), true, false,
         {L"EDIPartyName:", L"NameAssigner: Palvorin", L"PartyName: evil.com"}},
    };
    // The excluded host is either part of a well-formed name of another form, and then it does not
    // count, or it is attached where the form has no place for it, and then the form is unknown
    // and the path refused.
    for (const auto& form : ownForms)
        rows.push_back({std::string(form.what) + " below a CA excluding evil.com", {constrainedCa({}, {dnsName("evil.com")})},
                        leafWith({form.name}, {}), form.wellFormed, form.wellFormed ? OK : NAMES,
                        form.wellFormed ? "" : formUnknown, form.beyondOpenSsl, form.shown});
    // An otherName whose type-id is no OBJECT IDENTIFIER in DER may be of any type (OpenSSL cannot
    // read it): of unknown form, it binds below every CA that constrains names, whatever it holds.
    const auto typedEntry = [](const char* typeIdHex, const Bytes& value) {
        // The type is given as raw octets, so that it can be one that DER does not allow. The
        // value is placed properly under [0].
        return der::tlv(0xA0, der::concat({der::fromHex(typeIdHex), der::explicitTag(0, value)}));
    };
    // A Name of one attribute, as the German profile's otherName holds it.
    const auto oneAttribute = [](const Bytes& type, const Bytes& value) {
        // Type and value are each given as finished elements, so both a damaged type and any
        // string type for the value are possible.
        return der::sequence({der::set({der::sequence({type, value})})});
    };
    const Bytes emailType = der::oid("1.2.840.113549.1.9.1");
    const Bytes mailOfExample = oneAttribute(emailType, der::t61String("a@example.org"));
    // The octet 80 in the middle is the difference from the proper type on the next line, along
    // with the length, 8 in place of 7. A lenient reader would take both for the same type.
    const char* paddedGerman = "06 08 02 82 06 80 01 0A 03 00";
    const char* germanType = "06 07 02 82 06 01 0A 03 00";
    // The cases pair the damaged type once with a constraint its content would break and once with
    // one that has nothing to do with it. The outcome is the same in each, because without the
    // type nobody can say what the content is.
    const struct {
        const char* what;
        Bytes entry;
        std::vector<Bytes> permitted;
        std::vector<Bytes> excluded;
    } unreadTypeIds[] = {
        {"the German type padded, its address excluded", typedEntry(paddedGerman, mailOfExample), {}, {mail("example.org")}},
        {"the German type padded, its address outside the permitted domain",
         typedEntry(paddedGerman, oneAttribute(emailType, der::t61String("a@evil.com"))), {mail("example.org")}, {}},
        {"the German type padded holding CN=Hans, a host excluded",
         typedEntry(paddedGerman, oneAttribute(der::oid("2.5.4.3"), der::t61String("Hans"))), {}, {dnsName("evil.com")}},
        {"SmtpUTF8Mailbox padded, its address excluded",
         typedEntry("06 09 2B 06 01 05 05 07 08 80 09", der::utf8String("a@example.org")), {}, {mail("example.org")}},
        {"a private type padded, a host excluded",
         typedEntry("06 0B 2B 06 01 04 01 82 37 14 80 02 03", der::utf8String("evil.com")), {}, {dnsName("evil.com")}},
        {"an empty type-id, its address excluded", typedEntry("06 00", der::utf8String("a@example.org")), {}, {mail("example.org")}},
        {"an empty type-id, a host excluded", typedEntry("06 00", mailOfExample), {}, {dnsName("evil.com")}},
    };
    // The viewer has to agree with the check: it shows the entry as an otherName that cannot be
    // read and not the address or name inside it.
    for (const auto& c : unreadTypeIds)
        rows.push_back({std::string("an otherName of ") + c.what, {constrainedCa(c.permitted, c.excluded)}, leafWith({c.entry}, {}),
                        false, NAMES, formUnknown, false, {L"OtherName:", L"(nicht lesbar)"}});
    // The German type is read in the one shape its view takes (a Name of one RDN of one attribute,
    // the value a T61String, every type an OBJECT IDENTIFIER in DER); in another it is of unknown
    // form and binds below every CA that constrains names (OpenSSL binds no otherName of it).
    const Bytes hansRecord = der::sequence({der::oid("2.5.4.3"), der::t61String("Hans")});
    // The address in this second record is the one excluded below. In the cases with two
    // attributes it comes after a harmless CN, where a reader that looked at the first attribute
    // alone would miss it.
    const Bytes mailRecord = der::sequence({emailType, der::t61String("a@example.org")});
    const struct {
        const char* what;
        Bytes value;
    } germanOtherShapes[] = {
        {"its address as IA5String", oneAttribute(emailType, der::ia5String("a@example.org"))},
        {"its address as UTF8String", oneAttribute(emailType, der::utf8String("a@example.org"))},
        {"two RDNs {CN}, {E}", der::sequence({der::set({hansRecord}), der::set({mailRecord})})},
        {"CN and E in one SET", der::sequence({der::set({hansRecord, mailRecord})})},
        {"CN and O in one SET",
         der::sequence({der::set({hansRecord, der::sequence({der::oid("2.5.4.10"), der::t61String("Evil")})})})},
        {"its attribute type padded", oneAttribute(der::fromHex("06 04 55 04 80 03"), der::t61String("Hans"))},
    };
    // In each shape the content might still be understood by a lenient reader. Here it is refused
    // as of unknown form, and the viewer shows none of it; OpenSSL does not bind the type at all,
    // hence the mark.
    for (const auto& shape : germanOtherShapes)
        rows.push_back({std::string("the German otherName with ") + shape.what + " below an excluded mail domain",
                        {constrainedCa({}, {mail("example.org")})}, leafWith({typedEntry(germanType, shape.value)}, {}), false,
                        NAMES, formUnknown, BEYOND_OPENSSL, {L"OtherName:", L"(nicht lesbar)"}});
    // The one accepted shape as the counter-check: the address is read, shown with its label, and
    // found inside the permitted domain.
    rows.push_back({"the German otherName with its address as T61String inside the permitted mail domain",
                    {constrainedCa({mail("example.org")}, {})}, leafWith({typedEntry(germanType, mailOfExample)}, {}), true, OK, "",
                    false, {L"OtherName:", L"Alternativer Name (SigI):E-Mail: a@example.org"}});
    // Mixed with names of other forms, each German entry's emailAddress binds as well (and is the
    // address the mail line shows, when it comes first).
    rows.push_back({"a German emailAddress after a dNSName below its excluded mail domain",
                    {constrainedCa({}, {mail("example.org")})}, leafWith({dnsName("www.example.org"), germanEntry(germanMail)}, {}),
                    false, NAMES, constrainedLeaf + "has the rfc822Name \"anna@example.org\" inside an excluded subtree",
                    BEYOND_OPENSSL, {L"DNS:www.example.org", L"Alternativer Name (SigI):E-Mail: anna@example.org"}});
    // The ordinary rfc822Name is permitted and the German address is not. Both are mail names of
    // the same certificate, so the second has to be compared although the first already satisfied
    // the constraint.
    rows.push_back({"a German emailAddress beside an rfc822Name outside the permitted mail domain",
                    {constrainedCa({mail("good.org")}, {})}, leafWith({mail("anna@good.org"), germanEntry(germanMail)}, {}),
                    false, NAMES, constrainedLeaf + "has the rfc822Name \"anna@example.org\" outside the permitted subtrees",
                    BEYOND_OPENSSL});
    rows.push_back({"a German emailAddress beside a dNSName inside the permitted mail domain",
                    {constrainedCa({mail("example.org")}, {})},
                    leafWith({germanEntry(germanHolder), dnsName("www.example.org"), germanEntry(germanMail)}, {}), true, OK, ""});
    // SmtpUTF8Mailbox (RFC 9598) binds against the rfc822Name subtrees: its domain in A-labels
    // against a host or domain, the whole mailbox against a mailbox. A value that is no UTF8String
    // mailbox is of unknown form.
    const auto smtpUtf8 = [](const Bytes& value) {
        // Wraps the value as it is, so that the rows can also pass in a string type that this
        // otherName does not allow.
        return der::tlv(0xA0, der::concat({der::oid("1.3.6.1.5.5.7.8.9"), der::explicitTag(0, value)}));
    };
    const std::string umlaut = "\xC3\xA4";  // ä
    // The literal is split before "cher" because the c would otherwise be read as another hex
    // digit of the escape \xBC.
    const std::string books = "b\xC3\xBC" "cher.example";  // bücher.example, xn--bcher-kva.example in A-labels
    const struct {
        std::string what;
        std::string address;
        std::vector<Bytes> permitted;
        std::vector<Bytes> excluded;
        // Does two jobs: null means that the path holds, and otherwise it is the end of the
        // expected trace line after the address.
        const char* broken;  // null: verified
        bool beyondOpenSsl = false;
    } mailboxes[] = {
        {"an ASCII local part", "a@example.org", {}, {mail("example.org")}, "inside an excluded subtree"},
        {"a non-ASCII local part", umlaut + "@example.org", {}, {mail("example.org")}, "inside an excluded subtree"},
        {"a domain in capitals", umlaut + "@EXAMPLE.ORG", {}, {mail("example.org")}, "inside an excluded subtree"},
        {"a domain in U-labels", umlaut + "@" + books, {}, {mail("xn--bcher-kva.example")}, "inside an excluded subtree"},
        {"an ASCII local part", "a@evil.com", {mail("example.org")}, {}, "outside the permitted subtrees"},
        {"a non-ASCII local part", umlaut + "@evil.com", {mail("example.org")}, {}, "outside the permitted subtrees"},
        {"an ASCII local part", "a@example.org", {mail("example.org")}, {}, nullptr},
        {"a non-ASCII local part", umlaut + "@example.org", {mail("example.org")}, {}, nullptr},
        {"a domain in U-labels", umlaut + "@" + books, {mail("xn--bcher-kva.example")}, {}, nullptr},
        // A mailbox base: the local part exactly (OpenSSL compares a mailbox base with the domain).
        {"an ASCII local part", "a@example.org", {}, {mail("a@example.org")}, "inside an excluded subtree", BEYOND_OPENSSL},
        {"a non-ASCII local part", umlaut + "@example.org", {}, {mail("a@example.org")}, nullptr},
    };
    // Works out the row from the case: verdict, status and trace text follow from "broken", and
    // the viewer must show the address as E-Mail in each case, refused or not.
    for (const auto& c : mailboxes) {
        // Names the row after its purpose: an excluded base if there is one, otherwise outside or
        // inside the permitted base, depending on whether a refusal is expected.
        const std::string where = !c.excluded.empty() ? " below an excluded" : c.broken ? " outside the permitted" : " inside the permitted";
        rows.push_back({"SmtpUTF8Mailbox " + c.address + " with " + c.what + where + " mail base",
                        {constrainedCa(c.permitted, c.excluded)}, leafWith({smtpUtf8(der::utf8String(c.address))}, {}),
                        c.broken == nullptr, c.broken == nullptr ? OK : NAMES,
                        c.broken == nullptr ? "" : constrainedLeaf + "has the rfc822Name \"" + c.address + "\" " + c.broken,
                        c.beyondOpenSsl, {L"E-Mail:" + string2wstring(c.address)}});
    }
    // The CA excludes a host and the value looks like a mail address. With the wrong string type
    // it is no mailbox but a name of unknown form, and that binds below host constraints too.
    rows.push_back({"SmtpUTF8Mailbox as IA5String below an excluded host", {constrainedCa({}, {dnsName("evil.com")})},
                    leafWith({smtpUtf8(der::ia5String("a@evil.com"))}, {}), false, NAMES, formUnknown, BEYOND_OPENSSL,
                    {L"OtherName:", L"(nicht lesbar)"}});
    // The text equals the excluded domain, but without an '@' it is no mailbox. It is refused as
    // of unknown form and not as a match.
    rows.push_back({"SmtpUTF8Mailbox without '@' below an excluded mail domain", {constrainedCa({}, {mail("example.org")})},
                    leafWith({smtpUtf8(der::utf8String("example.org"))}, {}), false, NAMES, formUnknown});
    // A domain IDNA refuses is none the subtrees apply to (OpenSSL compares its octets and lets it pass).
    const std::string refusedDomain = umlaut + "@-bad-.example.org";
    // The domain lies below example.org as far as its text goes. Since it cannot be turned into
    // A-labels, the comparison is not possible, and the trace says that the subtrees cannot be
    // applied.
    rows.push_back({"SmtpUTF8Mailbox whose domain IDNA refuses below an excluded mail domain",
                    {constrainedCa({}, {mail("example.org")})}, leafWith({smtpUtf8(der::utf8String(refusedDomain))}, {}), false,
                    NAMES, constrainedLeaf + "has the rfc822Name \"" + refusedDomain + "\" to which the subtrees cannot be applied",
                    BEYOND_OPENSSL});
    // A serial number is a universal INTEGER: a context-specific [2] of the same octets makes the
    // certificate unreadable (OpenSSL cannot load it); one not in DER is read, "(nicht lesbar)".
    const auto leafWithSerial = [&](const Bytes& serial, std::uint8_t identifier) {
        // Builds a leaf and then replaces the identifier octet of its serial number before
        // signing, so the signature covers the changed body. With the identifier 02 nothing
        // changes, which the row with the serial 00 05 uses to test the content alone.
        simcerts::CertificateSpec spec =
            specOf(constrainedName, testName("Palvorin Leaf"), "ee", {ext::keyUsage({ext::digitalSignature})});
        spec.serial = serial;
        const simcerts::TestKey key = simcerts::fixtureKey("ca");
        Bytes body = simcerts::certificateBody(spec, simcerts::signatureAlgorithm(key));
        // The serial as it is encoded: identifier, a length of one octet, content. This holds for
        // serials shorter than 128 octets.
        Bytes written{0x02, static_cast<std::uint8_t>(serial.size())};
        written.insert(written.end(), serial.begin(), serial.end());
        // The serial stands near the start of the body, before the names and the key, so the first
        // hit is taken. Without a hit the expectation fails and nothing is written.
        const auto at = std::search(body.begin(), body.end(), written.begin(), written.end());
        EXPECT_NE(at, body.end());
        if (at != body.end())
            *at = identifier;
        return simcerts::signedStructure(body, simcerts::sign(key, body));
    };
    for (const auto& [what, identifier] : {std::pair{"context-specific [2]", 0x82}, std::pair{"APPLICATION 2", 0x42}})
        rows.push_back({std::string("a serial number as ") + what, {unconstrainedCa},
                        leafWithSerial({0x04, 0x33}, static_cast<std::uint8_t>(identifier)), false, UNREAD, ""});
    // The leading zero octet is superfluous, so the number is not in DER. This program still
    // accepts the path, since nothing in the proof depends on the serial, while OpenSSL does not:
    // the mark here stands for the direction in which OpenSSL is the stricter one.
    rows.push_back({"a serial number as a universal INTEGER not in DER", {unconstrainedCa}, leafWithSerial({0x00, 0x05}, 0x02),
                    true, OK, "", BEYOND_OPENSSL});
    // ... and a primitive one: a constructed INTEGER of any length form makes the certificate
    // unreadable, as one of another class does.
    for (const auto& [what, serial] : {std::pair{"definite", "22 03 02 01 05"}, std::pair{"indefinite", "22 80 02 01 05 00 00"}})
        rows.push_back({std::string("a serial number as a constructed INTEGER of the ") + what + " length", {unconstrainedCa},
                        withSerialElement(specOf(constrainedName, testName("Palvorin Leaf"), "ee",
                                                 {ext::keyUsage({ext::digitalSignature})}),
                                          der::fromHex(serial), "ca"),
                        false, UNREAD, ""});
    // A value whose outer type is not the extension's own is an extension that cannot be read,
    // critical as it came, never one without content.
    for (const auto& [name, oid] : {std::pair{"authority key identifier", "2.5.29.35"},
                                    std::pair{"CRL distribution points", "2.5.29.31"},
                                    std::pair{"private key usage period", "2.5.29.16"},
                                    std::pair{"declaration of majority", "1.3.36.8.3.5"}, std::pair{"restriction", "1.3.36.8.3.8"}}) {
        std::string spaced = oid;
        std::replace(spaced.begin(), spaced.end(), '.', ' ');
        // Both types are well-formed elements and simply the wrong ones for these extensions. The
        // NULL matters in particular: it must not be mistaken for an extension that has nothing to
        // say.
        for (const auto& [type, value] : {std::pair{"NULL", der::null()}, std::pair{"INTEGER", der::integer(0)}})
            rows.push_back({std::string("an end entity carries a critical ") + name + " that is a " + type, {unconstrainedCa},
                            build(constrainedName, testName("Palvorin Leaf"), "ee",
                                  {ext::keyUsage({ext::digitalSignature}), ext::extension(oid, value, true)}, "ca"),
                            false, CertStatusInfo::PATH_UNKNOWN_CRITICAL,
                            "Palvorin Leaf/serial=17921 carries the critical extension " + spaced + ", which is not decoded"});
    }
    // The policy extensions are known to the program although it builds no policy tree, but only
    // while their value reads: a critical one that cannot be read was processed by nobody, and
    // RFC 5280 rejects it. OpenSSL decodes them only when it checks policies (not by default),
    // so it passes these.
    for (const auto& [name, oid, value] :
         {std::tuple{"certificate policies", "2.5.29.32", der::null()}, std::tuple{"policy mappings", "2.5.29.33", der::integer(0)},
          std::tuple{"policy constraints", "2.5.29.36", der::integer(0)}, std::tuple{"inhibitAnyPolicy", "2.5.29.54", der::null()}}) {
        // Again the identifier as the trace writes it. The rows differ from those above in their
        // mark alone: OpenSSL lets these extensions pass unread.
        std::string spaced = oid;
        std::replace(spaced.begin(), spaced.end(), '.', ' ');
        rows.push_back({std::string("an end entity carries a critical ") + name + " that cannot be read", {unconstrainedCa},
                        build(constrainedName, testName("Palvorin Leaf"), "ee",
                              {ext::keyUsage({ext::digitalSignature}), ext::extension(oid, value, true)}, "ca"),
                        false, CertStatusInfo::PATH_UNKNOWN_CRITICAL,
                        "Palvorin Leaf/serial=17921 carries the critical extension " + spaced + ", which is not decoded",
                        BEYOND_OPENSSL});
    }
    // A readable value in one of these extensions, critical as well, passes. So it is the
    // unreadable value that stops the path and not the critical flag.
    rows.push_back({"an end entity carries a critical inhibitAnyPolicy of SkipCerts 0", {unconstrainedCa},
                    build(constrainedName, testName("Palvorin Leaf"), "ee",
                          {ext::keyUsage({ext::digitalSignature}), ext::extension("2.5.29.54", der::integer(0), true)}, "ca"),
                    true, OK, ""});
    // The CA flag only as the universal BOOLEAN: content octets FF under another tag make no CA.
    for (const auto& [what, value] : {std::pair{"[1] FF", "30 03 81 01 FF"}, std::pair{"OCTET STRING FF", "30 03 04 01 FF"}})
        rows.push_back({std::string("a CA whose BasicConstraints are { ") + what + " } issues",
                        {build(rootName, constrainedName, "ca",
                               {ext::extension("2.5.29.19", der::fromHex(value), true), ext::keyUsage({ext::keyCertSign})},
                               "root")},
                        leafUnder(constrainedName, "ca"), false, CertStatusInfo::PATH_ISSUER_NOT_CA,
                        "issuer Palvorin Constrained CA/serial=17921 is no CA (BasicConstraints not decodable)"});
    // A BOOLEAN is read in DER alone, the one octet FF or 00, wherever the proof decides by one.
    // The CA flag in another shape (BER's 01 for TRUE, two octets, none) cannot be read: its
    // BasicConstraints are listed as unreadable and make no CA, as the root's child issuing the
    // end entity, below another CA, or above one. OpenSSL reads a BOOLEAN of one octet as TRUE
    // unless it is 00, so BER's 01 makes a CA to it; one of another length it cannot decode.
    // A criticality in another shape counts as critical: an extension nobody processes under it
    // (a private one, subject directory attributes that cannot be read) stops the path. OpenSSL
    // takes BER's 01 as critical too and cannot load a certificate whose flag is of another length.
    {
        // Stands for a BOOLEAN that is neither a DER TRUE nor a DER FALSE. It is a value of its
        // own because the two uses of a BOOLEAN below treat it in opposite ways: as a CA flag it
        // does not grant, as a critical flag it does bind.
        constexpr int UNREADABLE = -1;
        // The content octets of the BOOLEAN without identifier and length. The empty one gives a
        // BOOLEAN of length 0.
        const struct {
            const char* content;
            int value;  // 1 TRUE, 0 FALSE
        } booleanShapes[] = {{"FF", 1}, {"00", 0}, {"01", UNREADABLE}, {"FF FF", UNREADABLE}, {"FF 00", UNREADABLE},
                             {"", UNREADABLE}};
        const Bytes dateOfBirthInApplication17 = der::sequence(
            {der::sequence({der::oid("1.3.6.1.5.5.7.9.1"), der::tlv(0x71, der::generalizedTime("19700101120000Z"))})});
        for (const auto& shape : booleanShapes) {
            // One element serves both purposes, as the cA flag in BasicConstraints and as the
            // critical flag of an extension.
            const Bytes flag = der::tlv(0x01, der::fromHex(shape.content));
            const std::string written = der::toSpacedHex(flag);
            // The extension itself is marked critical in the proper way, so the damaged flag
            // inside it is the one thing that varies. The key usage allows signing certificates
            // and cannot be the reason for a refusal.
            const std::vector<Bytes> flaggedCa{ext::extension("2.5.29.19", der::sequence({flag}), true),
                                               ext::keyUsage({ext::keyCertSign})};
            // FF alone makes a CA. 00 is a readable FALSE and gives one reason for the refusal,
            // the other shapes are unreadable and give another, as the next line sets out.
            const bool ca = shape.value == 1;
            const std::string reason = shape.value == 0 ? "BasicConstraints cA FALSE" : "BasicConstraints not decodable";
            // Where the flag cannot be read, the final loop also checks that BasicConstraints are
            // listed among the unreadable extensions. For a readable FALSE there is nothing to
            // list.
            const std::string unreadableConstraints = shape.value == UNREADABLE ? "2 5 29 19" : "";
            // BER's 01 makes a CA to OpenSSL, not here.
            const bool beyond = std::string(shape.content) == "01" && BEYOND_OPENSSL;
            // Gives the trace line for a refused issuer, or an empty text, which switches the
            // check of the trace off, where the flag makes a CA.
            const auto noCa = [&](const char* name) {
                return ca ? std::string() : "issuer " + std::string(name) + "/serial=17921 is no CA (" + reason + ")";
            };
            const int caStatus = ca ? OK : CertStatusInfo::PATH_ISSUER_NOT_CA;
            // The three rows put the flagged CA directly above the end entity, below another CA
            // and above another CA. The refusal has to name the flagged one each time, wherever it
            // stands in the path.
            rows.push_back({"a CA whose cA is " + written + " issues an end entity",
                            {build(rootName, constrainedName, "ca", flaggedCa, "root")}, leafUnder(constrainedName, "ca"), ca,
                            caStatus, noCa("Palvorin Constrained CA"), beyond, {}, unreadableConstraints});
            rows.push_back({"a CA whose cA is " + written + " below another CA issues an end entity",
                            {build(rootName, limitedName, "ca", caExtensions(), "root"),
                             build(limitedName, subName, "chain-ca", flaggedCa, "ca")},
                            leafUnder(subName, "chain-ca"), ca, caStatus, noCa("Palvorin Sub CA"), beyond, {},
                            unreadableConstraints});
            // Here the fault is further from the end entity: the sub-CA is good, and its issuer is
            // the one that is no CA.
            rows.push_back({"a CA whose cA is " + written + " issues a sub-CA",
                            {build(rootName, limitedName, "ca", flaggedCa, "root"),
                             build(limitedName, subName, "chain-ca", caExtensions(), "ca")},
                            leafUnder(subName, "chain-ca"), ca, caStatus, noCa("Palvorin Limited CA"), beyond, {},
                            unreadableConstraints});
            // For a critical flag the doubtful shapes count as TRUE: 00 alone makes the extension
            // uncritical. Doubt leads to the stricter reading for both flags.
            const bool critical = shape.value != 0;
            // Puts the entry together by hand, because the usual builder takes the critical flag
            // as a truth value and would write it properly.
            const auto leafFlagging = [&](const char* oid, const Bytes& value) {
                return build(constrainedName, testName("Palvorin Leaf"), "ee",
                             {ext::keyUsage({ext::digitalSignature}),
                              der::sequence({der::oid(oid), flag, der::octetString(value)})},
                             "ca");
            };
            // The extension's own value is harmless and unknown to the program. Its flag alone
            // decides whether the path holds.
            rows.push_back({"an end entity carries a private extension flagged " + written, {unconstrainedCa},
                            leafFlagging("1.3.6.1.4.1.99999.1", der::null()), !critical,
                            critical ? CertStatusInfo::PATH_UNKNOWN_CRITICAL : OK,
                            critical ? "Palvorin Leaf/serial=17921 carries the critical extension 1 3 6 1 4 1 99999 1, "
                                       "which is not decoded"
                                     : ""});
            // Unlike the private extension, this one is known, but its value cannot be read.
            // Flagged 00 it is ignored and the path holds. The last field stays empty then,
            // because the check behind it also demands that the extension is listed as critical.
            rows.push_back({"an end entity carries subject directory attributes that cannot be read flagged " + written,
                            {unconstrainedCa}, leafFlagging("2.5.29.9", dateOfBirthInApplication17), !critical,
                            critical ? CertStatusInfo::PATH_UNKNOWN_CRITICAL : OK,
                            critical ? "Palvorin Leaf/serial=17921 carries the critical extension 2 5 29 9, which is not "
                                       "decoded"
                                     : "",
                            false, {}, critical ? "2 5 29 9" : ""});
        }
    }
    // An entry that is not Extension ::= SEQUENCE { extnID OBJECT IDENTIFIER, critical BOOLEAN
    // DEFAULT FALSE, extnValue OCTET STRING } cannot be read and counts as critical, whatever its
    // flag says: four elements or a flag without a value, flagged TRUE, on the end entity or on
    // the CA; the identifier missing, the value of another type, the flag after the value. A
    // private extension and subject directory attributes that cannot be read once made no
    // unknown critical extension so and let the path verify. OpenSSL cannot load any of them.
    {
        // The parts from which the wrong entries below are put together. Each part is proper DER
        // in itself; it is their number, order or type that is wrong.
        const Bytes isTrue = der::boolean(true);
        const Bytes isFalse = der::boolean(false);
        const Bytes privateId = der::oid("1.3.6.1.4.1.99999.1");
        const Bytes directoryId = der::oid("2.5.29.9");
        const Bytes nullValue = der::octetString(der::null());
        const Bytes dateOfBirthInApplication17 = der::octetString(der::sequence(
            {der::sequence({der::oid("1.3.6.1.5.5.7.9.1"), der::tlv(0x71, der::generalizedTime("19700101120000Z"))})}));
        // The identifier is named in the trace where one can be read. An entry without one is
        // described in words, so the expected line has two forms.
        const auto noExtension = [](const char* who, const std::string& identifier) {
            return std::string(who) + "/serial=17921 carries an extension entry " +
                   (identifier.empty() ? "without a readable identifier" : "of " + identifier) +
                   " that is no Extension, which counts as critical";
        };
        // Among the shapes are two that say FALSE. They stop the path all the same: an entry of
        // the wrong shape is not trusted to tell whether it matters.
        const struct {
            const char* what;
            Bytes entry;
            std::string identifier;  // spaced; empty where there is none
        } shapes[] = {
            {"a private extension of four elements flagged TRUE", der::sequence({privateId, isTrue, nullValue, der::null()}),
             "1 3 6 1 4 1 99999 1"},
            {"a private extension of two elements flagged TRUE", der::sequence({privateId, isTrue}), "1 3 6 1 4 1 99999 1"},
            {"subject directory attributes that cannot be read, of four elements flagged TRUE",
             der::sequence({directoryId, isTrue, dateOfBirthInApplication17, der::null()}), "2 5 29 9"},
            {"subject directory attributes of two elements flagged TRUE", der::sequence({directoryId, isTrue}), "2 5 29 9"},
            {"an entry without its identifier", der::sequence({isTrue, nullValue}), ""},
            {"a private extension whose value is a NULL, flagged FALSE", der::sequence({privateId, isFalse, der::null()}),
             "1 3 6 1 4 1 99999 1"},
            {"a private extension with FALSE after its value", der::sequence({privateId, nullValue, isFalse}),
             "1 3 6 1 4 1 99999 1"},
        };
        // Each shape is tried on the end entity and on the CA above it, and the trace has to name
        // the certificate that carries it.
        for (const auto& shape : shapes) {
            rows.push_back({std::string("an end entity carries ") + shape.what, {unconstrainedCa},
                            build(constrainedName, testName("Palvorin Leaf"), "ee",
                                  {ext::keyUsage({ext::digitalSignature}), shape.entry}, "ca"),
                            false, CertStatusInfo::PATH_UNKNOWN_CRITICAL, noExtension("Palvorin Leaf", shape.identifier),
                            false, {}, shape.identifier});
            // The entry is added to complete CA extensions, so the certificate is refused for the
            // entry and not for a missing BasicConstraints.
            std::vector<Bytes> carrying = caExtensions();
            carrying.push_back(shape.entry);
            rows.push_back({std::string("a CA carries ") + shape.what, {build(rootName, constrainedName, "ca", carrying, "root")},
                            leafUnder(constrainedName, "ca"), false, CertStatusInfo::PATH_UNKNOWN_CRITICAL,
                            noExtension("Palvorin Constrained CA", shape.identifier), false, {}, shape.identifier});
        }
        // Name constraints stay whole: an entry of the wrong shape beside them on the CA stops
        // the path, NameConstraints in an entry of the wrong shape bind as much as none that can
        // be read (the CA is refused, permitted host or not), and a subjectAltName in one binds
        // its holder all the same.
        const Bytes excludingEvil =
            der::octetString(der::sequence({der::implicitTag(1, der::sequence(subtreesOf({dnsName("evil.com")})))}));
        // The identifier of NameConstraints, readable in the entries below. What is wrong there is
        // the entry around it.
        const Bytes constraintsId = der::oid("2.5.29.30");
        // The constraints in this list are well formed and critical; the private entry added after
        // them is the one with four elements.
        std::vector<Bytes> besideConstraints = caExtensions();
        besideConstraints.push_back(ext::extension(
            "2.5.29.30", der::sequence({der::implicitTag(1, der::sequence(subtreesOf({dnsName("evil.com")})))}), true));
        besideConstraints.push_back(der::sequence({privateId, isTrue, nullValue, der::null()}));
        for (const char* host : {"www.evil.com", "www.good.com"})
            rows.push_back({std::string("a CA excluding evil.com beside a private entry of four elements issues ") + host,
                            {build(rootName, constrainedName, "ca", besideConstraints, "root")}, leafNamed(host, {}), false,
                            CertStatusInfo::PATH_UNKNOWN_CRITICAL,
                            noExtension("Palvorin Constrained CA", "1 3 6 1 4 1 99999 1"), false, {}, "1 3 6 1 4 1 99999 1"});
        for (const auto& [what, entry] :
             {std::pair{"of four elements flagged FALSE", der::sequence({constraintsId, isFalse, excludingEvil, der::null()})},
              std::pair{"of two elements flagged TRUE", der::sequence({constraintsId, isTrue})},
              std::pair{"with FALSE after its value", der::sequence({constraintsId, excludingEvil, isFalse})}}) {
            // The verdict may not depend on the host: constraints in such an entry are neither
            // applied nor ignored, the CA is simply refused.
            for (const char* host : {"www.evil.com", "www.good.com"}) {
                std::vector<Bytes> extensions = caExtensions();
                extensions.push_back(entry);
                rows.push_back({std::string("a CA's NameConstraints excluding evil.com ") + what + " issue " + host,
                                {build(rootName, constrainedName, "ca", extensions, "root")}, leafNamed(host, {}), false,
                                CertStatusInfo::PATH_UNKNOWN_CRITICAL, noExtension("Palvorin Constrained CA", "2 5 29 30"),
                                false, {}, "2 5 29 30"});
            }
        }
        // The flag says FALSE and the value would read, yet with a fourth element the entry is no
        // Extension. The names of the holder are then not known, and below a CA that constrains
        // names that is reason enough to refuse.
        rows.push_back({"a subjectAltName of evil.com in four elements below a CA excluding it",
                        {constrainedCa({}, {dnsName("evil.com")})},
                        leafOf(testName("Palvorin Leaf"),
                               {der::sequence({der::oid("2.5.29.17"), isFalse, der::octetString(evilHosts), der::null()})}),
                        false, NAMES, constrainedLeaf + "has a subjectAltName that cannot be read", false, {}, "2 5 29 17"});
    }
    // Values that do not read whole and in their own type, each critical: the extension cannot
    // be read, and the path stops at it. The subject directory attributes by their fields
    // (Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF AttributeValue }), never
    // showing a date of birth from another form; a monetary limit's currency only as a
    // primitive PrintableString (or its number); a path length only as INTEGER (0..MAX) in its
    // fewest octets, where -1 read as "no limit" lifted it; and a value with octets after it
    // behind a long-form length of eight octets, which the check for such octets once gave up on.
    {
        const char* dateOfBirth = "1.3.6.1.5.5.7.9.1";
        // The well-formed set of values, used by the cases in which the type or the number of
        // elements is wrong. The first case writes its own set under another tag.
        const Bytes birth = der::set({der::generalizedTime("19700101120000Z")});
        // The extension is always critical here and its entry properly built. What does not read
        // is its value.
        const auto leafCarrying = [&](const char* oid, const Bytes& value) {
            return build(constrainedName, testName("Palvorin Leaf"), "ee",
                         {ext::keyUsage({ext::digitalSignature}), ext::extension(oid, value, true)}, "ca");
        };
        const auto notDecoded = [](const char* spaced) {
            return std::string("Palvorin Leaf/serial=17921 carries the critical extension ") + spaced + ", which is not decoded";
        };
        // Each case contains the date of birth in a form that a reader looking for the date alone
        // would find. The attribute has to be read by its fields, so none of these counts.
        for (const auto& [what, attribute] :
             {std::pair{"the values' SET as [APPLICATION 17]",
                        der::sequence({der::oid(dateOfBirth), der::tlv(0x71, der::generalizedTime("19700101120000Z"))})},
              std::pair{"the type constructed", der::sequence({der::tlv(0x26, der::oid(dateOfBirth)), birth})},
              std::pair{"a third element", der::sequence({der::oid(dateOfBirth), birth, birth})},
              std::pair{"the SET before the type", der::sequence({birth, der::oid(dateOfBirth)})}})
            rows.push_back({std::string("an end entity carries critical subject directory attributes with ") + what,
                            {unconstrainedCa}, leafCarrying("2.5.29.9", der::sequence({attribute})), false,
                            CertStatusInfo::PATH_UNKNOWN_CRITICAL, notDecoded("2 5 29 9"), false, {}, "2 5 29 9"});
        // 33 is the PrintableString identifier 13 with the bit for constructed elements set. The
        // text EUR is inside, but the currency does not count as readable.
        rows.push_back({"an end entity carries a critical monetary limit of a constructed currency", {unconstrainedCa},
                        leafCarrying("1.3.36.8.3.4", der::sequence({der::tlv(0x33, der::printableString("EUR")),
                                                                    der::integer(1), der::integer(0)})),
                        false, CertStatusInfo::PATH_UNKNOWN_CRITICAL, notDecoded("1 3 36 8 3 4"), false, {}, "1 3 36 8 3 4"});
        // Both path lengths are refused as undecodable, so the CA loses its right to issue
        // altogether. Reading FF as -1 and that as "no limit" would let the sub-CA through; the
        // padded 1 would allow it by its value, but is no DER.
        for (const auto& [what, length] : {std::pair{"-1", "02 01 FF"}, std::pair{"1 padded", "02 02 00 01"}})
            rows.push_back({std::string("a CA of path length ") + what + " issues a sub-CA",
                            {build(rootName, limitedName, "ca",
                                   {ext::extension("2.5.29.19", der::sequence({der::boolean(true), der::fromHex(length)}), true),
                                    ext::keyUsage({ext::keyCertSign})},
                                   "root"),
                             build(limitedName, subName, "chain-ca", caExtensions(), "ca")},
                            leafUnder(subName, "chain-ca"), false, CertStatusInfo::PATH_ISSUER_NOT_CA,
                            "issuer Palvorin Limited CA/serial=17921 is no CA (BasicConstraints not decodable)", false, {},
                            "2 5 29 19"});
        // OpenSSL takes the first value of certificatePolicies and EKU and passes over what
        // follows it; the private key usage period and AKI it does not handle when critical.
        for (const auto& [name, oid, spaced, value, beyond] :
             {std::tuple{"certificate policies", "2.5.29.32", "2 5 29 32", der::sequence({der::sequence({der::oid("2.5.29.32.0")})}),
                         BEYOND_OPENSSL},
              std::tuple{"private key usage period", "2.5.29.16", "2 5 29 16",
                         der::sequence({der::implicitTag(0, der::generalizedTime("20070101000000Z"))}), false},
              std::tuple{"authority key identifier", "2.5.29.35", "2 5 29 35",
                         der::sequence({der::implicitTag(0, der::octetString(simcerts::fixtureKey("ca").keyIdentifier()))}),
                         false},
              std::tuple{"extended key usage", "2.5.29.37", "2 5 29 37", der::sequence({der::oid("1.3.6.1.5.5.7.3.4")}),
                         BEYOND_OPENSSL}})
            rows.push_back({std::string("an end entity carries a critical ") + name +
                                " with octets after a length of eight octets",
                            {unconstrainedCa}, leafCarrying(oid, der::concat({der::withLongLength(value, 8), der::null()})),
                            false, CertStatusInfo::PATH_UNKNOWN_CRITICAL, notDecoded(spaced), beyond, {}, spaced});
    }
    // Holds the files for OpenSSL and the trace. The rows write to the same names one after the
    // other, so a file shows the row that ran last.
    ScratchDir dir;
    const auto derFile = [&dir](const Bytes& der, const std::string& name) {
        const std::string file = dir / (name + ".der");
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before OpenSSL opens it. The binary mode keeps the octets as they are.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()),
                                                    static_cast<std::streamsize>(der.size()));
        return file;
    };
    // The PEM block of the encoding as it is (a CA OpenSSL cannot read stays in the file, and its
    // verify fails on it).
    const auto pem = [](const Bytes& der, const std::string& /*name*/) {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        // Takes three octets at a time and turns them into four characters of six bits each.
        for (std::size_t i = 0; i < der.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, der.size() - i);
            // The octets present are put into the upper part of a 24-bit number; missing ones at
            // the end count as zero. The conditions also keep the access inside the array.
            const unsigned group = der[i] << 16 | (n > 1 ? der[i + 1] << 8 : 0) | (n > 2 ? der[i + 2] : 0);
            // n octets give n + 1 characters and the rest is filled with '='. With one octet left,
            // k = 0 and 1 write characters and k = 2 and 3 write "==".
            for (std::size_t k = 0; k < 4; ++k)
                text += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
        std::string out = "-----BEGIN CERTIFICATE-----\n";
        // The PEM form wants lines of at most 64 characters.
        for (std::size_t i = 0; i < text.size(); i += 64)
            out += text.substr(i, 64) + "\n";
        return out + "-----END CERTIFICATE-----\n";
    };
    // The root is the same in every row, so its file is written once. OpenSSL gets it as the
    // trusted one, and the intermediates below as untrusted.
    std::ofstream(dir / "root.pem") << pem(fixtureBytes("root"), "root");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The intermediates of different rows share names and keys. A CA left from the row before,
        // perhaps without constraints, would offer the search a way around the one under test.
        emptyStore();
        install("root");
        std::string untrusted;
        // The same encodings go into the store and into the file for OpenSSL, so both judge the
        // same path.
        for (std::size_t i = 0; i < row.intermediates.size(); ++i) {
            install(certificateOf(row.intermediates[i]));
            untrusted += pem(row.intermediates[i], "ca" + std::to_string(i));
        }
        // Also written when the row has no intermediates, so that no CA from the row before stays
        // in the file.
        std::ofstream(dir / "untrusted.pem") << untrusted;
        // The leaf as it is: OpenSSL reads DER, and a leaf it cannot read fails its verify.
        const std::string leafFile = derFile(row.leaf, "leaf");

        // Starts before the leaf is parsed and is new in each row, so a trace line found later
        // belongs to this row.
        TraceCapture trace(dir / "trace.txt");
        X509Certificate leaf;
        // The result is kept and not asserted, because for some rows the refusal by the parser is
        // the expected outcome.
        const bool parsed = leaf.parse(toBuffer(row.leaf), false);
        EXPECT_EQ(parsed, row.pathStatus != UNREAD);
        // The viewer and the check read every name value alike.
        if (parsed) {
            // Compares two ways of reading the names of a certificate. An empty text means that
            // they agree; a difference is returned as text and so appears in the failure message.
            EXPECT_EQ(twoRoadsDisagreement(leaf), "");
        }
        for (const Bytes& intermediate : row.intermediates)
            EXPECT_EQ(twoRoadsDisagreement(certificateOf(intermediate)), "");
        // Rows without expected lines skip this. The lines of the subject and of the alternative
        // names are collected together, so an expected line may come from either.
        if (parsed && !row.shown.empty()) {
            std::vector<std::wstring> lines;
            leaf.tbs.subject.getDisplayLines(lines, false);
            if (leaf.tbs.extensions.subjectAltNameSIGI)
                leaf.tbs.extensions.subjectAltNameSIGI->names.getText(lines);
            // Each line has to be there exactly as written, blanks at the end included. Further
            // lines do no harm.
            for (const std::wstring& line : row.shown)
                EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << wstring2string(line);
        }
        if (!row.unreadable.empty()) {
            // The unreadable extension may sit in the leaf or in one of the CAs. All certificates
            // of the row below the root are therefore looked through, the leaf just if it was
            // parsed.
            std::vector<X509Certificate> carriers;
            if (parsed)
                carriers.push_back(leaf);
            for (const Bytes& intermediate : row.intermediates)
                carriers.push_back(certificateOf(intermediate));
            int listed = 0;
            for (const X509Certificate& carrier : carriers) {
                const Extensions& extensions = carrier.tbs.extensions;
                // The list of unknown extensions also takes known ones whose value did not read,
                // which is why they are looked for here.
                for (const UnknownExtension& unknown : extensions.unknownExtensions)
                    if (unknown.oid.oid == row.unreadable) {
                        ++listed;
                        // Both properties are needed: critical as the reason why the path stops,
                        // and valueUnread as the sign that the content was not understood.
                        EXPECT_TRUE(unknown.critical && unknown.valueUnread);
                        // Goes through the places for decoded extensions. None may hold something
                        // under this identifier, since half-read content would be shown or used as
                        // if it were good.
                        for (int i = 0; i < Extensions::SLOT_COUNT; ++i)
                            EXPECT_TRUE(extensions.slot(i) == nullptr || extensions.slot(i)->extnID.oid != row.unreadable)
                                << i;
                    }
            }
            // Exactly one, over all certificates of the row: the extension must not be lost, and
            // it must not be listed twice.
            EXPECT_EQ(listed, 1);
        }
        // A leaf that did not parse cannot be proofed. For such a row the comparison with OpenSSL
        // at the end still takes place.
        if (parsed) {
            CertStatusProof proof{TimeItem()};
            CertStatusInfo status;
            ManagerCertEntryList path;
            // The proof itself succeeds for refused paths too. A false here would mean that no
            // verdict was reached, and the lines below would read a record without meaning.
            ASSERT_TRUE(proof.proofCertificate(lookUp(leaf), status, path));
            // The four flags together are what the tests call verified. Each one alone may be true
            // on a path that is refused.
            const bool verified = status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted;
            EXPECT_EQ(verified, row.verified);
            EXPECT_EQ(status.pathStatus, row.pathStatus) << CertStatusInfo::pathStatusText(status.pathStatus);
        }
        if (!row.traceLine.empty()) {
            // Collects trace lines that begin like the expected one, by its first 12 characters,
            // for the failure message. A small difference in the text can then be seen without
            // opening the trace.
            std::string similar;
            for (const std::string& line : trace.lines())
                if (line.find("serial=") != std::string::npos && line.find(row.traceLine.substr(0, 12)) != std::string::npos)
                    similar += "\n  " + line;
            EXPECT_TRUE(trace.hasLine(row.traceLine)) << "lines like it:" << similar;
        }

        // 2008-01-01, the pinned time.
        const RunResult openssl = runProgram({"openssl", "verify", "-attime", "1199145600", "-CAfile",
                                              dir / "root.pem", "-untrusted", dir / "untrusted.pem", leafFile});
        // The mark turns the expectation round: without it OpenSSL has to agree with "verified",
        // with it OpenSSL has to say the opposite. A marked row therefore fails as soon as the two
        // agree, so a mark that is no longer true is noticed.
        EXPECT_EQ(openssl.exitCode == 0, row.verified != row.beyondOpenSsl) << openssl.output;
    }
}

// The search passes over an issuer whose name constraints the end entity breaks and takes the
// longer path through another certificate of the same CA name and key.
TEST_F(CertStatusProofTest, TheSearchGoesAroundAnIssuerWhoseNameConstraintsAreBroken)
{
    namespace der = simcerts::der;
    // Two CA certificates of this name and of the key "ca" are made below. The leaf's signature
    // fits both, so the choice between them cannot be made by name or signature.
    const Bytes caName = testName("Palvorin Twin CA");
    const Bytes midName = testName("Palvorin Mid CA");
    const Bytes dns = der::tlv(0x82, der::fromHex("77 77 77 2E 65 78 61 6D 70 6C 65 2E 63 6F 6D"));  // www.example.com
    const Bytes permitted = der::sequence({der::implicitTag(0, der::sequence({der::sequence({der::tlv(0x82, der::fromHex("65 78 61 6D 70 6C 65 2E 6F 72 67"))})}))});
    std::vector<Bytes> constrained = caExtensions();
    // The constraint permits example.org, while the leaf's host is in example.com. The CA that
    // carries it is the one directly below the root, which makes the forbidden way the shorter
    // one.
    constrained.push_back(ext::extension("2.5.29.30", permitted, true));
    install("root");
    simcerts::CertificateSpec shortSpec = specOf(subjectOf("root"), caName, "ca", constrained);
    // The serial is the mark by which the trace tells the twins apart: 1 for the constrained CA, 2
    // for the other.
    shortSpec.serial = {0x01};
    install(signedBy(shortSpec, "root"));
    // The additional CA between the root and the unconstrained twin. It lengthens the permitted
    // way and has to appear in the path.
    const RP<ManagerCertEntry> mid = install(signedBy(specOf(subjectOf("root"), midName, "chain-ca", caExtensions()), "root"));
    // The same name and key as the constrained twin, but issued by the CA in the middle and
    // without constraints.
    simcerts::CertificateSpec longSpec = specOf(midName, caName, "ca", caExtensions());
    longSpec.serial = {0x02};
    const RP<ManagerCertEntry> twin = install(signedBy(longSpec, "chain-ca"));
    // The leaf names the twin CA as its issuer and is signed with the key both twins share. Its
    // host is outside the permitted domain of the first.
    const X509Certificate leaf = signedBy(
        specOf(caName, testName("Palvorin Leaf"), "ee", {ext::keyUsage({ext::digitalSignature}), ext::subjectAltName({dns})}),
        "ca");

    ScratchDir dir;
    TraceCapture trace(dir / "trace.txt");
    CertStatusProof proof{TimeItem()};
    CertStatusInfo status;
    ManagerCertEntryList path;
    ASSERT_TRUE(proof.proofCertificate(lookUp(leaf), status, path));
    EXPECT_TRUE(status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted);
    EXPECT_EQ(status.pathStatus, CertStatusInfo::PATH_OK);
    // Twin, middle CA and root: three issuers, where the refused way would have had two.
    ASSERT_EQ(path.count(), 3);
    EXPECT_TRUE(path[0] == twin);
    EXPECT_TRUE(path[1] == mid);
    // Shows that the constrained CA was really tried and refused for the name. Without this line
    // the test would also pass if the search had met the other twin first.
    EXPECT_TRUE(trace.hasLine("name constraints of Palvorin Twin CA/serial=1: Palvorin Leaf/serial=17921 has the "
                              "dNSName \"www.example.com\" outside the permitted subtrees"));
}

// The path search and the proof ask the name constraints of the same CA about the same
// certificate: the match is made once per pair, each CA's verdict kept apart (two CAs of one
// name and key, one permitting the leaf's host, one excluding it), and a refusal asked again is
// traced again.
TEST_F(CertStatusProofTest, TheNameMatchIsMadeOncePerCaAndCertificate)
{
    namespace der = simcerts::der;
    const Bytes caName = testName("Palvorin Twin CA");
    // The part is the tag in NameConstraints, 0 for permitted and 1 for excluded. With the same
    // host in both, the two CAs have to come to opposite verdicts about the same leaf.
    const auto constrained = [&](unsigned part, std::uint8_t serial) {
        std::vector<Bytes> extensions = caExtensions();
        extensions.push_back(ext::extension(
            "2.5.29.30",
            der::sequence({der::implicitTag(part, der::sequence({der::sequence({simcerts::gn::dnsName("example.org")})}))}),
            true));
        simcerts::CertificateSpec spec = specOf(subjectOf("root"), caName, "ca", extensions);
        // Different serials keep the two certificates apart, in the store and in the trace; name,
        // key and issuer are the same.
        spec.serial = {serial};
        return signedBy(spec, "root");
    };
    install("root");
    const RP<ManagerCertEntry> permitting = install(constrained(0, 1));
    const RP<ManagerCertEntry> excluding = install(constrained(1, 2));
    // The host lies below example.org, so the first CA allows it and the second forbids it.
    const RP<ManagerCertEntry> leaf = lookUp(signedBy(
        specOf(caName, testName("Palvorin Leaf"), "ee",
               {ext::keyUsage({ext::digitalSignature}), ext::subjectAltName({simcerts::gn::dnsName("www.example.org")})}),
        "ca"));

    CertStatusProof proof{TimeItem()};
    CertStatusInfo status;
    ManagerCertEntryList path;
    ASSERT_TRUE(proof.proofCertificate(leaf, status, path));
    EXPECT_TRUE(status.hasFullCertPath && status.trusted);
    // The permitting CA and the root. Which of the two CAs was tried first does not matter for the
    // result.
    ASSERT_EQ(path.count(), 2);
    EXPECT_TRUE(path[0] == permitting);
    // A reference to the entry's own cache, so the size read at the end of the test is the current
    // one and not that of a copy made here.
    const ProofCache& cache = leaf->getProofCache();
    ASSERT_EQ(cache.nameVerdicts.size(), 2u);  // the search tried both CAs, the proof the one it kept

    ScratchDir dir;
    const std::string refusal = "name constraints of Palvorin Twin CA/serial=2: Palvorin Leaf/serial=17921 has the dNSName "
                                "\"www.example.org\" inside an excluded subtree";
    // Asks twice. The first time already comes after the proof, so both rounds are answered from
    // the kept verdicts and have to behave alike.
    for (int ask = 0; ask < 2; ++ask) {
        // A file of its own for each round. With a common one, the line of the first round could
        // satisfy the check of the second.
        TraceCapture trace(dir / ("trace" + std::to_string(ask) + ".txt"));
        {
            // Provides the ctx that the two calls below trace through.
            CTX_SCOPE("asking");
            EXPECT_EQ(IssuerRules::nameRefusal(ctx, *permitting, *leaf), CertStatusInfo::PATH_OK);
            // The verdicts are kept per pair. One kept for the leaf alone would give the answer of
            // the other CA here, since both were asked about the same leaf.
            EXPECT_EQ(IssuerRules::nameRefusal(ctx, *excluding, *leaf), CertStatusInfo::PATH_NAME_CONSTRAINTS);
        }
        // The refusal has to be explained in the trace again although nothing is compared again. A
        // kept verdict without its reason would leave the second reader of a trace without an
        // explanation.
        EXPECT_TRUE(trace.hasLine(refusal)) << ask;
    }
    // Still two entries: asking again added none.
    EXPECT_EQ(cache.nameVerdicts.size(), 2u);
}

// An issuer refused on this path is refused although an earlier search stored the path through
// it: the proof applies the rules itself.
TEST_F(CertStatusProofTest, AStoredPathThroughARefusedIssuerIsNotFollowed)
{
    const Bytes limitedName = testName("Palvorin Limited CA");
    const Bytes subName = testName("Palvorin Sub CA");
    install("root");
    // The limit of 0 permits end entities below this CA and no further CA. The sub-CA below it is
    // therefore acceptable as the end of a path, but not as an issuer.
    const RP<ManagerCertEntry> limited = install(signedBy(
        specOf(subjectOf("root"), limitedName, "ca", {ext::basicConstraints(true, 0), ext::keyUsage({ext::keyCertSign})}),
        "root"));
    const RP<ManagerCertEntry> sub = install(signedBy(specOf(limitedName, subName, "chain-ca", caExtensions()), "ca"));
    // The sub-CA alone is a valid end of a path under the limited CA.
    CertStatusProof alone{TimeItem()};
    // This proof leaves a good record and a path of two, limited CA and root, in the sub-CA's
    // entry. That stored path is what the leaf's proof could follow without thinking.
    ASSERT_TRUE(alone.proofEntry(sub));
    EXPECT_TRUE(sub->getStatus()->hasFullCertPath);
    EXPECT_EQ(sub->getCertPathLength(), 2);

    const RP<ManagerCertEntry> leaf =
        lookUp(signedBy(specOf(subName, testName("Palvorin Leaf"), "ee", {ext::keyUsage({ext::digitalSignature})}), "chain-ca"));
    // Plants the sub-CA as the leaf's issuer, as if a search had found it. The path search, which
    // would refuse it, is thereby passed over.
    ManagerCertEntryList stored;
    stored.addCopy(sub);
    leaf->setCertPath(stored);
    CertStatusProof proof{TimeItem()};
    // True, since the proof came to a verdict; the verdict is a refusal.
    EXPECT_TRUE(proof.proofEntry(leaf));
    // Both records are checked. The sub-CA's was good a moment ago and now says that the length is
    // exceeded, because it was proofed again as part of this path: one CA, the sub-CA, stands
    // below a limit of 0.
    for (const RP<ManagerCertEntry>& entry : {leaf, sub}) {
        const CertStatusInfo& status = *entry->getStatus();
        EXPECT_FALSE(status.hasFullCertPath);
        EXPECT_FALSE(status.trusted);
        EXPECT_EQ(status.pathStatus, CertStatusInfo::PATH_LENGTH_EXCEEDED);
    }
    // The leaf's own signature is good, as the next line says, but the path as a whole is refused,
    // so the flag for the path has to be false.
    EXPECT_FALSE(leaf->getStatus()->signatureStatusHD);
    EXPECT_TRUE(leaf->getStatus()->signatureStatus);
}

// The stand-in built-in set: every certificate, the one end entity included, is verified up to
// its root, through the qualified German chains under the regulator roots too.
TEST_F(CertStatusProofTest, TheStandInBuiltInSetIsVerified)
{
    // The certificates are collected first, then installed together, and proofed in a third step.
    // A directory is listed in no particular order, so an end entity may come before its issuers.
    std::vector<X509Certificate> set;
    for (const auto& item : std::filesystem::directory_iterator(simcerts::FixtureSet::builtinDirectory())) {
        // The directory may hold other files beside the certificates; they are passed over and do
        // not count towards the number below.
        if (item.path().extension() != ".der")
            continue;
        std::ifstream in(item.path(), std::ios::binary);
        const std::string der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        set.push_back(certificateOf(Bytes(der.begin(), der.end())));
    }
    // Guards the loops after it: with an empty or incomplete directory they would have little or
    // nothing to check and would pass.
    ASSERT_EQ(set.size(), 76u);
    for (const X509Certificate& cert : set)
        install(cert);
    for (const X509Certificate& cert : set) {
        SCOPED_TRACE(cert.getSubjectLabel("2 5 4 3"));
        // An explicit time that is no signing time: 2010-01-01, in place of the pinned 2008.
        CertStatusProof proof{TimeItem(false, "20100101000000Z")};
        CertStatusInfo status;
        ManagerCertEntryList path;
        ASSERT_TRUE(proof.proofCertificate(lookUp(cert), status, path));
        // The same four flags as in the other tests. For a root in the set they speak of a path
        // that consists of itself.
        EXPECT_TRUE(status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted);
        EXPECT_EQ(status.pathStatus, CertStatusInfo::PATH_OK);
    }
}

// --- NIST PKITS ------------------------------------------------------------------------------------

// A PKITS certificate of the cryptography test vectors, by its file name without ".crt".
X509Certificate pkitsCert(const std::string& name)
{
    // The vectors come from an installed package and not from the test directory, so the path is
    // put together from the folder that the corpus support names.
    const std::string file = corpus::folderOf(corpus::Source::Vectors) + "/PKITS_data/certs/" + name + ".crt";
    std::ifstream in(file, std::ios::binary);
    // Names the file and the package that provides it. Without the package the reading goes on
    // with empty data, and the certificate returned is one that was not parsed.
    EXPECT_TRUE(in.good()) << file << " (package python3-cryptography-vectors)";
    const std::string der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    X509Certificate cert;
    // The result is not looked at here. Some of these certificates are refused by the parser as
    // the test expects, so the caller reads "parsed" and decides.
    cert.parse(toBuffer(Bytes(der.begin(), der.end())), false);
    return cert;
}

// PKITS sections 4.1 (signatures), 4.2 (validity), 4.3 (name chaining), 4.5 (self-issued
// certificates), 4.6 (basic constraints), 4.7 (key usage), 4.8 to 4.12 (certificate policies,
// require explicit policy, policy mappings, inhibit policy mapping, inhibit any policy), 4.13
// (name constraints) and 4.16 (private certificate extensions): the trust anchor is the
// store's root, the test's CA certificates are in the store, and the end certificate is
// searched and proofed in the shell model at one time inside every period of the good
// certificates. A case this program judges otherwise than the test's name says names the
// reason. In 4.8 to 4.12 the verdicts are those of PKITS's default settings (any policy
// acceptable, none required explicitly, mapping and anyPolicy not inhibited), which 4.8.1 to
// 4.8.3, 4.10.1, 4.10.3 and 4.12.3 name only in the test's text: every valid path verifies,
// and an invalid one fails only in the policy tree, which the proof does not build.
//
// Not rows, being outside what the status proof judges: 4.4 (basic certificate revocation)
// and 4.14, 4.15 (distribution points, delta CRLs) need CRLs, which it does not read.
TEST_F(CertStatusProofTest, NistPkitsPathVerdicts)
{
    // One row per test case. It holds two verdicts, the one from PKITS and the one expected here,
    // so that known differences are written down with a reason and do not hide as failures.
    struct Row {
        const char* id;
        const char* endEntity;
        // The CA certificates to install, without the trust anchor, which each row gets. An empty
        // list means that the end certificate is issued by the anchor directly.
        std::vector<const char*> cas;
        bool pkitsValid;   // the verdict the test's name gives
        bool verified;     // this program's verdict
        int pathStatus;
        // Null where both verdicts agree. The loop checks this against the two columns, so a
        // difference without a reason, or a reason without a difference, fails the test.
        const char* otherwise;  // why the verdicts differ
    };
    constexpr int OK = CertStatusInfo::PATH_OK;
    constexpr int NOT_CA = CertStatusInfo::PATH_ISSUER_NOT_CA;
    constexpr int LENGTH = CertStatusInfo::PATH_LENGTH_EXCEEDED;
    constexpr int NAMES = CertStatusInfo::PATH_NAME_CONSTRAINTS;
    constexpr int CRITICAL = CertStatusInfo::PATH_UNKNOWN_CRITICAL;
    // The reasons that several rows share. Each names a limit of what the status proof does, not a
    // property of the one certificate.
    const char* const dsa = "DSA keys: signatures are checked for RSA keys only";
    const char* const crl = "revocation: it needs CRLs, which the status proof does not read";
    const char* const bytes = "names are compared by their DER bytes (the compare mode), not by RFC 5280 matching";
    const char* const policy = "policy processing: the proof builds no policy tree";
    // Several test cases use the same chain with different end certificates, so the chains are
    // named once here. This one runs from the CA below the trust anchor down to the issuer of the
    // end certificate.
    const std::vector<const char*> pathLen0{"pathLenConstraint0CACert", "pathLenConstraint0subCACert"};
    const std::vector<const char*> pathLen6sub0{"pathLenConstraint6CACert", "pathLenConstraint6subCA0Cert",
                                                "pathLenConstraint6subsubCA00Cert"};
    const std::vector<const char*> pathLen6sub1{"pathLenConstraint6CACert", "pathLenConstraint6subCA1Cert",
                                                "pathLenConstraint6subsubCA11Cert", "pathLenConstraint6subsubsubCA11XCert"};
    const std::vector<const char*> pathLen6sub4{"pathLenConstraint6CACert", "pathLenConstraint6subCA4Cert",
                                                "pathLenConstraint6subsubCA41Cert", "pathLenConstraint6subsubsubCA41XCert"};
    const std::vector<const char*> oldWithNew{"BasicSelfIssuedNewKeyCACert", "BasicSelfIssuedNewKeyOldWithNewCACert"};
    const std::vector<const char*> newWithOld{"BasicSelfIssuedOldKeyCACert", "BasicSelfIssuedOldKeyNewWithOldCACert"};
    const std::vector<const char*> crlKey{"BasicSelfIssuedCRLSigningKeyCACert", "BasicSelfIssuedCRLSigningKeyCRLCert"};
    const std::vector<const char*> dn1{"nameConstraintsDN1CACert"};
    const std::vector<const char*> dn3{"nameConstraintsDN3CACert"};
    const std::vector<const char*> dn4{"nameConstraintsDN4CACert"};
    const std::vector<const char*> dn5{"nameConstraintsDN5CACert"};
    const std::vector<const char*> dn1sub1{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA1Cert"};
    const std::vector<const char*> dn1sub2{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA2Cert"};
    const std::vector<const char*> dn1sub3{"nameConstraintsDN1CACert", "nameConstraintsDN1subCA3Cert"};
    const std::vector<const char*> dn3sub1{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA1Cert"};
    const std::vector<const char*> dn3sub2{"nameConstraintsDN3CACert", "nameConstraintsDN3subCA2Cert"};
    const std::vector<const char*> rfc822ca1{"nameConstraintsRFC822CA1Cert"};
    const std::vector<const char*> rfc822ca2{"nameConstraintsRFC822CA2Cert"};
    const std::vector<const char*> rfc822ca3{"nameConstraintsRFC822CA3Cert"};
    const std::vector<const char*> dns1{"nameConstraintsDNS1CACert"};
    const std::vector<const char*> dns2{"nameConstraintsDNS2CACert"};
    const std::vector<const char*> uri1{"nameConstraintsURI1CACert"};
    const std::vector<const char*> uri2{"nameConstraintsURI2CACert"};
    const std::vector<const char*> goodSub{"GoodCACert", "GoodsubCACert"};
    const std::vector<const char*> p1234{"PoliciesP1234CACert", "PoliciesP1234subCAP123Cert", "PoliciesP1234subsubCAP123P12Cert"};
    const std::vector<const char*> p123sub{"PoliciesP123CACert", "PoliciesP123subCAP12Cert"};
    const std::vector<const char*> p12sub{"PoliciesP12CACert", "PoliciesP12subCAP1Cert", "PoliciesP12subsubCAP1P2Cert"};
    const std::vector<const char*> explicit10{"requireExplicitPolicy10CACert", "requireExplicitPolicy10subCACert",
                                              "requireExplicitPolicy10subsubCACert", "requireExplicitPolicy10subsubsubCACert"};
    const std::vector<const char*> explicit5{"requireExplicitPolicy5CACert", "requireExplicitPolicy5subCACert",
                                             "requireExplicitPolicy5subsubCACert", "requireExplicitPolicy5subsubsubCACert"};
    const std::vector<const char*> explicit4{"requireExplicitPolicy4CACert", "requireExplicitPolicy4subCACert",
                                             "requireExplicitPolicy4subsubCACert", "requireExplicitPolicy4subsubsubCACert"};
    const std::vector<const char*> explicit0{"requireExplicitPolicy0CACert", "requireExplicitPolicy0subCACert",
                                             "requireExplicitPolicy0subsubCACert", "requireExplicitPolicy0subsubsubCACert"};
    const std::vector<const char*> explicit7{"requireExplicitPolicy7CACert", "requireExplicitPolicy7subCARE2Cert",
                                             "requireExplicitPolicy7subsubCARE2RE4Cert", "requireExplicitPolicy7subsubsubCARE2RE4Cert"};
    const std::vector<const char*> explicit2{"requireExplicitPolicy2CACert", "requireExplicitPolicy2SelfIssuedCACert",
                                             "requireExplicitPolicy2subCACert", "requireExplicitPolicy2SelfIssuedsubCACert"};
    const std::vector<const char*> mapping1to3{"P12Mapping1to3CACert", "P12Mapping1to3subCACert", "P12Mapping1to3subsubCACert"};
    const std::vector<const char*> mapping1to234{"P1Mapping1to234CACert", "P1Mapping1to234subCACert"};
    const std::vector<const char*> goodAnyMapping{"GoodCACert", "GoodsubCAPanyPolicyMapping1to2CACert"};
    const std::vector<const char*> inhibitMapping1P12{"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCACert",
                                                      "inhibitPolicyMapping1P12subsubCACert"};
    const std::vector<const char*> inhibitMapping5{"inhibitPolicyMapping5CACert", "inhibitPolicyMapping5subCACert",
                                                   "inhibitPolicyMapping5subsubCACert", "inhibitPolicyMapping5subsubsubCACert"};
    const std::vector<const char*> inhibitMappingIpm5{"inhibitPolicyMapping1P12CACert", "inhibitPolicyMapping1P12subCAIPM5Cert",
                                                      "inhibitPolicyMapping1P12subsubCAIPM5Cert"};
    const std::vector<const char*> inhibitMapping1P1{"inhibitPolicyMapping1P1CACert", "inhibitPolicyMapping1P1SelfIssuedCACert",
                                                     "inhibitPolicyMapping1P1subCACert", "inhibitPolicyMapping1P1subsubCACert"};
    const std::vector<const char*> inhibitMapping1P1Self{"inhibitPolicyMapping1P1CACert", "inhibitPolicyMapping1P1SelfIssuedCACert",
                                                         "inhibitPolicyMapping1P1subCACert",
                                                         "inhibitPolicyMapping1P1SelfIssuedsubCACert"};
    const std::vector<const char*> inhibitAny1{"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCA1Cert"};
    const std::vector<const char*> inhibitAny5{"inhibitAnyPolicy5CACert", "inhibitAnyPolicy5subCACert", "inhibitAnyPolicy5subsubCACert"};
    const std::vector<const char*> inhibitAny1Self{"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1SelfIssuedCACert",
                                                   "inhibitAnyPolicy1subCA2Cert", "inhibitAnyPolicy1subsubCA2Cert"};
    const std::vector<const char*> inhibitAny1SelfSub{"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1SelfIssuedCACert",
                                                      "inhibitAnyPolicy1subCA2Cert", "inhibitAnyPolicy1SelfIssuedsubCA2Cert"};
    // Gives the first n certificates of a chain, for cases that stop higher up. For instance,
    // 4.9.6 needs two of the four in explicit2, 4.9.7 three, and 4.9.8 the whole chain. n must not
    // be larger than the chain.
    const auto first = [](const std::vector<const char*>& chain, std::size_t n) {
        return std::vector<const char*>(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // A refused row may still have PATH_OK. A bad signature, a date outside the period or an
    // issuer that is not found shows in the flags of the record, while the path status names
    // refusals by the rules for issuers, names and critical extensions.
    const Row rows[] = {
        {"4.1.1", "ValidCertificatePathTest1EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.1.2", "InvalidCASignatureTest2EE", {"BadSignedCACert"}, false, false, OK, nullptr},
        {"4.1.3", "InvalidEESignatureTest3EE", {"GoodCACert"}, false, false, OK, nullptr},
        {"4.1.4", "ValidDSASignaturesTest4EE", {"DSACACert"}, true, false, OK, dsa},
        {"4.1.5", "ValidDSAParameterInheritanceTest5EE", {"DSACACert", "DSAParametersInheritedCACert"}, true, false, OK, dsa},
        {"4.1.6", "InvalidDSASignatureTest6EE", {"DSACACert"}, false, false, OK, nullptr},
        {"4.2.1", "InvalidCAnotBeforeDateTest1EE", {"BadnotBeforeDateCACert"}, false, false, OK, nullptr},
        {"4.2.2", "InvalidEEnotBeforeDateTest2EE", {"GoodCACert"}, false, false, OK, nullptr},
        {"4.2.3", "Validpre2000UTCnotBeforeDateTest3EE", {"GoodCACert"}, true, false, OK,
         "UTCTime century rule: only years starting with 9 are 19xx, so the notBefore 1950 reads as 2050"},
        {"4.2.4", "ValidGeneralizedTimenotBeforeDateTest4EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.2.5", "InvalidCAnotAfterDateTest5EE", {"BadnotAfterDateCACert"}, false, false, OK, nullptr},
        {"4.2.6", "InvalidEEnotAfterDateTest6EE", {"GoodCACert"}, false, false, OK, nullptr},
        {"4.2.7", "Invalidpre2000UTCEEnotAfterDateTest7EE", {"GoodCACert"}, false, false, OK, nullptr},
        {"4.2.8", "ValidGeneralizedTimenotAfterDateTest8EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.3.1", "InvalidNameChainingTest1EE", {"GoodCACert"}, false, false, OK, nullptr},
        {"4.3.2", "InvalidNameChainingOrderTest2EE", {"NameOrderingCACert"}, false, false, OK, nullptr},
        {"4.3.3", "ValidNameChainingWhitespaceTest3EE", {"GoodCACert"}, true, false, OK, bytes},
        {"4.3.4", "ValidNameChainingWhitespaceTest4EE", {"GoodCACert"}, true, false, OK, bytes},
        {"4.3.5", "ValidNameChainingCapitalizationTest5EE", {"GoodCACert"}, true, false, OK, bytes},
        {"4.3.6", "ValidNameUIDsTest6EE", {"UIDCACert"}, true, false, OK, "certificates with unique identifiers are refused by the parser"},
        {"4.3.7", "ValidRFC3280MandatoryAttributeTypesTest7EE", {"RFC3280MandatoryAttributeTypesCACert"}, true, true, OK, nullptr},
        {"4.3.8", "ValidRFC3280OptionalAttributeTypesTest8EE", {"RFC3280OptionalAttributeTypesCACert"}, true, true, OK, nullptr},
        {"4.3.9", "ValidUTF8StringEncodedNamesTest9EE", {"UTF8StringEncodedNamesCACert"}, true, true, OK, nullptr},
        {"4.3.10", "ValidRolloverfromPrintableStringtoUTF8StringTest10EE", {"RolloverfromPrintableStringtoUTF8StringCACert"}, true, false, OK, bytes},
        {"4.3.11", "ValidUTF8StringCaseInsensitiveMatchTest11EE", {"UTF8StringCaseInsensitiveMatchCACert"}, true, false, OK, bytes},
        {"4.5.1", "ValidBasicSelfIssuedOldWithNewTest1EE", oldWithNew, true, true, OK, nullptr},
        {"4.5.2", "InvalidBasicSelfIssuedOldWithNewTest2EE", oldWithNew, false, true, OK, crl},
        {"4.5.3", "ValidBasicSelfIssuedNewWithOldTest3EE", newWithOld, true, true, OK, nullptr},
        {"4.5.4", "ValidBasicSelfIssuedNewWithOldTest4EE", newWithOld, true, true, OK, nullptr},
        {"4.5.5", "InvalidBasicSelfIssuedNewWithOldTest5EE", newWithOld, false, true, OK, crl},
        {"4.5.6", "ValidBasicSelfIssuedCRLSigningKeyTest6EE", crlKey, true, true, OK, nullptr},
        {"4.5.7", "InvalidBasicSelfIssuedCRLSigningKeyTest7EE", crlKey, false, true, OK, crl},
        {"4.5.8", "InvalidBasicSelfIssuedCRLSigningKeyTest8EE", crlKey, false, false, NOT_CA, nullptr},
        {"4.6.1", "InvalidMissingbasicConstraintsTest1EE", {"MissingbasicConstraintsCACert"}, false, false, NOT_CA, nullptr},
        {"4.6.2", "InvalidcAFalseTest2EE", {"basicConstraintsCriticalcAFalseCACert"}, false, false, NOT_CA, nullptr},
        {"4.6.3", "InvalidcAFalseTest3EE", {"basicConstraintsNotCriticalcAFalseCACert"}, false, false, NOT_CA, nullptr},
        {"4.6.4", "ValidbasicConstraintsNotCriticalTest4EE", {"basicConstraintsNotCriticalCACert"}, true, true, OK, nullptr},
        {"4.6.5", "InvalidpathLenConstraintTest5EE", pathLen0, false, false, LENGTH, nullptr},
        {"4.6.6", "InvalidpathLenConstraintTest6EE", pathLen0, false, false, LENGTH, nullptr},
        {"4.6.7", "ValidpathLenConstraintTest7EE", {"pathLenConstraint0CACert"}, true, true, OK, nullptr},
        {"4.6.8", "ValidpathLenConstraintTest8EE", {"pathLenConstraint0CACert"}, true, true, OK, nullptr},
        {"4.6.9", "InvalidpathLenConstraintTest9EE", pathLen6sub0, false, false, LENGTH, nullptr},
        {"4.6.10", "InvalidpathLenConstraintTest10EE", pathLen6sub0, false, false, LENGTH, nullptr},
        {"4.6.11", "InvalidpathLenConstraintTest11EE", pathLen6sub1, false, false, LENGTH, nullptr},
        {"4.6.12", "InvalidpathLenConstraintTest12EE", pathLen6sub1, false, false, LENGTH, nullptr},
        {"4.6.13", "ValidpathLenConstraintTest13EE", pathLen6sub4, true, true, OK, nullptr},
        {"4.6.14", "ValidpathLenConstraintTest14EE", pathLen6sub4, true, true, OK, nullptr},
        {"4.6.15", "ValidSelfIssuedpathLenConstraintTest15EE", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert"}, true, true, OK, nullptr},
        {"4.6.16", "InvalidSelfIssuedpathLenConstraintTest16EE", {"pathLenConstraint0CACert", "pathLenConstraint0SelfIssuedCACert", "pathLenConstraint0subCA2Cert"}, false, false, LENGTH, nullptr},
        {"4.6.17", "ValidSelfIssuedpathLenConstraintTest17EE", {"pathLenConstraint1CACert", "pathLenConstraint1SelfIssuedCACert", "pathLenConstraint1subCACert", "pathLenConstraint1SelfIssuedsubCACert"}, true, true, OK, nullptr},
        {"4.7.1", "InvalidkeyUsageCriticalkeyCertSignFalseTest1EE", {"keyUsageCriticalkeyCertSignFalseCACert"}, false, false, NOT_CA, nullptr},
        {"4.7.2", "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2EE", {"keyUsageNotCriticalkeyCertSignFalseCACert"}, false, false, NOT_CA, nullptr},
        {"4.7.3", "ValidkeyUsageNotCriticalTest3EE", {"keyUsageNotCriticalCACert"}, true, true, OK, nullptr},
        {"4.7.4", "InvalidkeyUsageCriticalcRLSignFalseTest4EE", {"keyUsageCriticalcRLSignFalseCACert"}, false, true, OK, crl},
        {"4.7.5", "InvalidkeyUsageNotCriticalcRLSignFalseTest5EE", {"keyUsageNotCriticalcRLSignFalseCACert"}, false, true, OK, crl},
        {"4.8.1", "ValidCertificatePathTest1EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.8.2", "AllCertificatesNoPoliciesTest2EE", {"NoPoliciesCACert"}, true, true, OK, nullptr},
        {"4.8.3", "DifferentPoliciesTest3EE", {"GoodCACert", "PoliciesP2subCACert"}, true, true, OK, nullptr},
        {"4.8.4", "DifferentPoliciesTest4EE", goodSub, false, true, OK, policy},
        {"4.8.5", "DifferentPoliciesTest5EE", {"GoodCACert", "PoliciesP2subCA2Cert"}, false, true, OK, policy},
        {"4.8.6", "OverlappingPoliciesTest6EE", p1234, true, true, OK, nullptr},
        {"4.8.7", "DifferentPoliciesTest7EE", {p123sub[0], p123sub[1], "PoliciesP123subsubCAP12P1Cert"}, false, true, OK, policy},
        {"4.8.8", "DifferentPoliciesTest8EE", p12sub, false, true, OK, policy},
        {"4.8.9", "DifferentPoliciesTest9EE",
         {p123sub[0], p123sub[1], "PoliciesP123subsubCAP12P2Cert", "PoliciesP123subsubsubCAP12P2P1Cert"}, false, true, OK, policy},
        {"4.8.10", "AllCertificatesSamePoliciesTest10EE", {"PoliciesP12CACert"}, true, true, OK, nullptr},
        {"4.8.11", "AllCertificatesanyPolicyTest11EE", {"anyPolicyCACert"}, true, true, OK, nullptr},
        {"4.8.12", "DifferentPoliciesTest12EE", {"PoliciesP3CACert"}, false, true, OK, policy},
        {"4.8.13", "AllCertificatesSamePoliciesTest13EE", {"PoliciesP123CACert"}, true, true, OK, nullptr},
        {"4.8.14", "AnyPolicyTest14EE", {"anyPolicyCACert"}, true, true, OK, nullptr},
        {"4.8.15", "UserNoticeQualifierTest15EE", {}, true, true, OK, nullptr},
        {"4.8.16", "UserNoticeQualifierTest16EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.8.17", "UserNoticeQualifierTest17EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.8.18", "UserNoticeQualifierTest18EE", {"PoliciesP12CACert"}, true, true, OK, nullptr},
        {"4.8.19", "UserNoticeQualifierTest19EE", {}, true, true, OK, nullptr},
        {"4.8.20", "CPSPointerQualifierTest20EE", {"GoodCACert"}, true, true, OK, nullptr},
        {"4.9.1", "ValidrequireExplicitPolicyTest1EE", explicit10, true, true, OK, nullptr},
        {"4.9.2", "ValidrequireExplicitPolicyTest2EE", explicit5, true, true, OK, nullptr},
        {"4.9.3", "InvalidrequireExplicitPolicyTest3EE", explicit4, false, true, OK, policy},
        {"4.9.4", "ValidrequireExplicitPolicyTest4EE", explicit0, true, true, OK, nullptr},
        {"4.9.5", "InvalidrequireExplicitPolicyTest5EE", explicit7, false, true, OK, policy},
        {"4.9.6", "ValidSelfIssuedrequireExplicitPolicyTest6EE", first(explicit2, 2), true, true, OK, nullptr},
        {"4.9.7", "InvalidSelfIssuedrequireExplicitPolicyTest7EE", first(explicit2, 3), false, true, OK, policy},
        {"4.9.8", "InvalidSelfIssuedrequireExplicitPolicyTest8EE", explicit2, false, true, OK, policy},
        {"4.10.1", "ValidPolicyMappingTest1EE", {"Mapping1to2CACert"}, true, true, OK, nullptr},
        {"4.10.2", "InvalidPolicyMappingTest2EE", {"Mapping1to2CACert"}, false, true, OK, policy},
        {"4.10.3", "ValidPolicyMappingTest3EE", mapping1to3, true, true, OK, nullptr},
        {"4.10.4", "InvalidPolicyMappingTest4EE", mapping1to3, false, true, OK, policy},
        {"4.10.5", "ValidPolicyMappingTest5EE", mapping1to234, true, true, OK, nullptr},
        {"4.10.6", "ValidPolicyMappingTest6EE", mapping1to234, true, true, OK, nullptr},
        {"4.10.7", "InvalidMappingFromanyPolicyTest7EE", {"MappingFromanyPolicyCACert"}, false, true, OK, policy},
        {"4.10.8", "InvalidMappingToanyPolicyTest8EE", {"MappingToanyPolicyCACert"}, false, true, OK, policy},
        {"4.10.9", "ValidPolicyMappingTest9EE", {"PanyPolicyMapping1to2CACert"}, true, true, OK, nullptr},
        {"4.10.10", "InvalidPolicyMappingTest10EE", goodAnyMapping, false, true, OK, policy},
        {"4.10.11", "ValidPolicyMappingTest11EE", goodAnyMapping, true, true, OK, nullptr},
        {"4.10.12", "ValidPolicyMappingTest12EE", {"P12Mapping1to3CACert"}, true, true, OK, nullptr},
        {"4.10.13", "ValidPolicyMappingTest13EE", {"P1anyPolicyMapping1to2CACert"}, true, true, OK, nullptr},
        {"4.10.14", "ValidPolicyMappingTest14EE", {"P1anyPolicyMapping1to2CACert"}, true, true, OK, nullptr},
        {"4.11.1", "InvalidinhibitPolicyMappingTest1EE", {"inhibitPolicyMapping0CACert", "inhibitPolicyMapping0subCACert"}, false,
         true, OK, policy},
        {"4.11.2", "ValidinhibitPolicyMappingTest2EE", first(inhibitMapping1P12, 2), true, true, OK, nullptr},
        {"4.11.3", "InvalidinhibitPolicyMappingTest3EE", inhibitMapping1P12, false, true, OK, policy},
        {"4.11.4", "ValidinhibitPolicyMappingTest4EE", inhibitMapping1P12, true, true, OK, nullptr},
        {"4.11.5", "InvalidinhibitPolicyMappingTest5EE", inhibitMapping5, false, true, OK, policy},
        {"4.11.6", "InvalidinhibitPolicyMappingTest6EE", inhibitMappingIpm5, false, true, OK, policy},
        {"4.11.7", "ValidSelfIssuedinhibitPolicyMappingTest7EE", first(inhibitMapping1P1, 3), true, true, OK, nullptr},
        {"4.11.8", "InvalidSelfIssuedinhibitPolicyMappingTest8EE", inhibitMapping1P1, false, true, OK, policy},
        {"4.11.9", "InvalidSelfIssuedinhibitPolicyMappingTest9EE", inhibitMapping1P1, false, true, OK, policy},
        {"4.11.10", "InvalidSelfIssuedinhibitPolicyMappingTest10EE", inhibitMapping1P1Self, false, true, OK, policy},
        {"4.11.11", "InvalidSelfIssuedinhibitPolicyMappingTest11EE", inhibitMapping1P1Self, false, true, OK, policy},
        {"4.12.1", "InvalidinhibitAnyPolicyTest1EE", {"inhibitAnyPolicy0CACert"}, false, true, OK, policy},
        {"4.12.2", "ValidinhibitAnyPolicyTest2EE", {"inhibitAnyPolicy0CACert"}, true, true, OK, nullptr},
        {"4.12.3", "inhibitAnyPolicyTest3EE", inhibitAny1, true, true, OK, nullptr},
        {"4.12.4", "InvalidinhibitAnyPolicyTest4EE", inhibitAny1, false, true, OK, policy},
        {"4.12.5", "InvalidinhibitAnyPolicyTest5EE", inhibitAny5, false, true, OK, policy},
        {"4.12.6", "InvalidinhibitAnyPolicyTest6EE", {"inhibitAnyPolicy1CACert", "inhibitAnyPolicy1subCAIAP5Cert"}, false, true, OK,
         policy},
        {"4.12.7", "ValidSelfIssuedinhibitAnyPolicyTest7EE", first(inhibitAny1Self, 3), true, true, OK, nullptr},
        {"4.12.8", "InvalidSelfIssuedinhibitAnyPolicyTest8EE", inhibitAny1Self, false, true, OK, policy},
        {"4.12.9", "ValidSelfIssuedinhibitAnyPolicyTest9EE", inhibitAny1SelfSub, true, true, OK, nullptr},
        {"4.12.10", "InvalidSelfIssuedinhibitAnyPolicyTest10EE", first(inhibitAny1Self, 3), false, true, OK, policy},
        {"4.13.1", "ValidDNnameConstraintsTest1EE", dn1, true, true, OK, nullptr},
        {"4.13.2", "InvalidDNnameConstraintsTest2EE", dn1, false, false, NAMES, nullptr},
        {"4.13.3", "InvalidDNnameConstraintsTest3EE", dn1, false, false, NAMES, nullptr},
        {"4.13.4", "ValidDNnameConstraintsTest4EE", dn1, true, true, OK, nullptr},
        {"4.13.5", "ValidDNnameConstraintsTest5EE", {"nameConstraintsDN2CACert"}, true, true, OK, nullptr},
        {"4.13.6", "ValidDNnameConstraintsTest6EE", dn3, true, true, OK, nullptr},
        {"4.13.7", "InvalidDNnameConstraintsTest7EE", dn3, false, false, NAMES, nullptr},
        {"4.13.8", "InvalidDNnameConstraintsTest8EE", dn4, false, false, NAMES, nullptr},
        {"4.13.9", "InvalidDNnameConstraintsTest9EE", dn4, false, false, NAMES, nullptr},
        {"4.13.10", "InvalidDNnameConstraintsTest10EE", dn5, false, false, NAMES, nullptr},
        {"4.13.11", "ValidDNnameConstraintsTest11EE", dn5, true, true, OK, nullptr},
        {"4.13.12", "InvalidDNnameConstraintsTest12EE", dn1sub1, false, false, NAMES, nullptr},
        {"4.13.13", "InvalidDNnameConstraintsTest13EE", dn1sub2, false, false, NAMES, nullptr},
        {"4.13.14", "ValidDNnameConstraintsTest14EE", dn1sub2, true, true, OK, nullptr},
        {"4.13.15", "InvalidDNnameConstraintsTest15EE", dn3sub1, false, false, NAMES, nullptr},
        {"4.13.16", "InvalidDNnameConstraintsTest16EE", dn3sub1, false, false, NAMES, nullptr},
        {"4.13.17", "InvalidDNnameConstraintsTest17EE", dn3sub2, false, false, NAMES, nullptr},
        {"4.13.18", "ValidDNnameConstraintsTest18EE", dn3sub2, true, true, OK, nullptr},
        {"4.13.19", "ValidDNnameConstraintsTest19EE", {"nameConstraintsDN1CACert", "nameConstraintsDN1SelfIssuedCACert"}, true, true, OK, nullptr},
        {"4.13.20", "InvalidDNnameConstraintsTest20EE", dn1, false, false, NAMES, nullptr},
        {"4.13.21", "ValidRFC822nameConstraintsTest21EE", rfc822ca1, true, true, OK, nullptr},
        {"4.13.22", "InvalidRFC822nameConstraintsTest22EE", rfc822ca1, false, false, NAMES, nullptr},
        {"4.13.23", "ValidRFC822nameConstraintsTest23EE", rfc822ca2, true, true, OK, nullptr},
        {"4.13.24", "InvalidRFC822nameConstraintsTest24EE", rfc822ca2, false, false, NAMES, nullptr},
        {"4.13.25", "ValidRFC822nameConstraintsTest25EE", rfc822ca3, true, true, OK, nullptr},
        {"4.13.26", "InvalidRFC822nameConstraintsTest26EE", rfc822ca3, false, false, NAMES, nullptr},
        {"4.13.27", "ValidDNandRFC822nameConstraintsTest27EE", dn1sub3, true, true, OK, nullptr},
        {"4.13.28", "InvalidDNandRFC822nameConstraintsTest28EE", dn1sub3, false, false, NAMES, nullptr},
        {"4.13.29", "InvalidDNandRFC822nameConstraintsTest29EE", dn1sub3, false, false, NAMES, nullptr},
        {"4.13.30", "ValidDNSnameConstraintsTest30EE", dns1, true, true, OK, nullptr},
        {"4.13.31", "InvalidDNSnameConstraintsTest31EE", dns1, false, false, NAMES, nullptr},
        {"4.13.32", "ValidDNSnameConstraintsTest32EE", dns2, true, true, OK, nullptr},
        {"4.13.33", "InvalidDNSnameConstraintsTest33EE", dns2, false, false, NAMES, nullptr},
        {"4.13.34", "ValidURInameConstraintsTest34EE", uri1, true, true, OK, nullptr},
        {"4.13.35", "InvalidURInameConstraintsTest35EE", uri1, false, false, NAMES, nullptr},
        {"4.13.36", "ValidURInameConstraintsTest36EE", uri2, true, true, OK, nullptr},
        {"4.13.37", "InvalidURInameConstraintsTest37EE", uri2, false, false, NAMES, nullptr},
        {"4.13.38", "InvalidDNSnameConstraintsTest38EE", dns1, false, false, NAMES, nullptr},
        {"4.16.1", "ValidUnknownNotCriticalCertificateExtensionTest1EE", {}, true, true, OK, nullptr},
        {"4.16.2", "InvalidUnknownCriticalCertificateExtensionTest2EE", {}, false, false, CRITICAL, nullptr},
    };
    const X509Certificate anchor = pkitsCert("TrustAnchorRootCertificate");
    // Without the anchor each row would fail, or pass for the wrong reason where a refusal is
    // expected, so the test stops here.
    ASSERT_TRUE(anchor.parsed);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + row.endEntity);
        // Checks the table itself before the certificates: a reason has to be given exactly where
        // the two verdicts differ.
        EXPECT_TRUE((row.verified == row.pkitsValid) == (row.otherwise == nullptr));
        emptyStore();
        // Installed anew in each row, since the store was just emptied. The handle is kept for the
        // comparison at the end of the round.
        const RP<ManagerCertEntry> root = install(anchor);
        for (const char* ca : row.cas)
            install(pkitsCert(ca));
        const X509Certificate endEntity = pkitsCert(row.endEntity);
        // A certificate refused by the parser can appear only in rows that expect no verification,
        // such as 4.3.6 with its unique identifiers. There is nothing to proof then, and the path
        // status is not checked.
        if (!endEntity.parsed) {
            EXPECT_FALSE(row.verified) << "not parsed";
            continue;
        }
        // The time is given explicitly and is not the pinned 2008, at which the good certificates
        // of the set need not be valid. It is no signing time.
        CertStatusProof proof{TimeItem(false, "20150101120000Z")};
        CertStatusInfo status;
        ManagerCertEntryList path;
        ASSERT_TRUE(proof.proofCertificate(lookUp(endEntity), status, path));
        // No anchor of this set is a regulator root, so the default model applies. In the chain
        // model the cases about dates would be judged by other times.
        EXPECT_EQ(proof.getModel(), CertStatusProof::MODEL_SHELL);
        const bool verified = status.signatureStatusHD && status.validityStatusHD && status.hasFullCertPath && status.trusted;
        EXPECT_EQ(verified, row.verified);
        EXPECT_EQ(status.pathStatus, row.pathStatus) << CertStatusInfo::pathStatusText(status.pathStatus);
        // A full path ends at the trust anchor.
        if (status.hasFullCertPath) {
            // Asserted because the next line takes the last element, and with an empty path the
            // index would be -1.
            ASSERT_FALSE(path.isEmpty());
            // Compares with the entry installed above, so a path that ended at some other
            // self-signed certificate would not pass.
            EXPECT_TRUE(path[path.count() - 1] == root);
        }
    }
}

} // namespace
