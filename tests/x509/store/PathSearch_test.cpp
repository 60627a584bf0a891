// The certification path search: valid and incomplete paths and the paths stored along them,
// the choice among candidate issuers, loops, attribute certificates, the parent lookup and the
// rule that an issuer of certificates must not declare itself no CA.
#include "x509/store/FindParentCertificates.h"
#include "x509/store/X509Manager.h"

#include "support/ErrorText.h"
#include "support/ScratchDir.h"
#include "support/StoreTest.h"
#include "support/TraceCapture.h"
#include "x509/cert/support/AttributeCertificateDer.h"

#include "sim/certs/AttributeCertificateBuilder.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/ExtensionBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace ext = simcerts::ext;
namespace der = simcerts::der;
using simcerts::Bytes;
using Labels = std::vector<std::string>;

// A certificate for `subject` with the key of the fixture `keyOf`, issued under `issuer` and
// signed with the fixture key `signer`.
X509Certificate issued(const Bytes& issuer, const std::string& signer, const Bytes& subject, const std::string& keyOf,
                       std::vector<Bytes> extensions, int version = 3)
{
    simcerts::CertificateSpec spec;
    spec.version = version;
    spec.serial = {0x51, 0x17};
    spec.issuer = issuer;
    spec.subject = subject;
    spec.subjectPublicKeyInfo = fixtureKeyInfo(keyOf);
    spec.extensions = std::move(extensions);
    return certificateOf(simcerts::buildCertificate(spec, simcerts::fixtureKey(signer)));
}

std::string labelOf(const ManagerCertEntry* entry)
{
    if (entry == nullptr)
        return "null";
    return entry->cert.parsed ? entry->cert.getSubjectLabel("2 5 4 3") : "attribute certificate";
}

Labels labels(const ManagerCertEntryList& path)
{
    Labels out;
    for (const RP<ManagerCertEntry>* element : path)
        out.push_back(labelOf(element ? element->get() : nullptr));
    return out;
}

using Entries = std::vector<const ManagerCertEntry*>;

Entries entries(const ManagerCertEntryList& path)
{
    Entries out;
    for (const RP<ManagerCertEntry>* element : path)
        out.push_back(element ? element->get() : nullptr);
    return out;
}

Labels storedPath(const RP<ManagerCertEntry>& entry)
{
    ManagerCertEntryList path;
    entry->getCertPath(path);
    return labels(path);
}

// Gives the entry a stored path of one element.
void storePath(const RP<ManagerCertEntry>& entry, const RP<ManagerCertEntry>& element)
{
    ManagerCertEntryList path;
    path.addCopy(element);
    entry->setCertPath(path);
}

class PathSearchTest : public StoreTest {
protected:
    // Files the certificate with the plain addCert (roots too) and gives its cache entry.
    RP<ManagerCertEntry> file(const X509Certificate& cert)
    {
        RP<ManagerCertEntry> entry;
        manager()->addCert(cert, entry);
        return entry;
    }
    RP<ManagerCertEntry> file(const std::string& fixture) { return file(fixtureCert(fixture)); }

    // The store entry a view would search from.
    RP<ManagerCertEntry> startOf(const X509Certificate& cert)
    {
        RP<ManagerCertEntry> entry;
        manager()->getOrAddEntry(entry, cert, true, true);
        return entry;
    }
    RP<ManagerCertEntry> startOf(const std::string& fixture) { return startOf(fixtureCert(fixture)); }

    // The store's three lists, as the manager hands them to the search.
    void snapshot(FindParentCertificates::CertLists& lists)
    {
        lists.add(new ManagerCertEntryList(store().instCerts));
        lists.add(new ManagerCertEntryList(store().cacheCerts));
        lists.add(new ManagerCertEntryList(store().otherCerts));
    }

    // The thread's error chain lives as long as its outermost scope.
    TraceContextGuard scope{"PathSearchTest"};
};

TEST_F(PathSearchTest, ValidPathsAreStoredAlongTheEntries)
{
    const RP<ManagerCertEntry> root = file("root");
    const RP<ManagerCertEntry> ca = file("ca");
    const RP<ManagerCertEntry> twin = file("twin-ca-1");
    storePath(root, twin);

    // root -> CA -> end entity.
    const RP<ManagerCertEntry> ee = startOf("ee");
    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(ee, path));
    EXPECT_EQ(entries(path), (Entries{ca.get(), root.get()}));
    ManagerCertEntryList eePath;
    ee->getCertPath(eePath);
    EXPECT_EQ(entries(eePath), (Entries{ca.get(), root.get()}));
    EXPECT_EQ(storedPath(ca), (Labels{"Palvorin Test Root CA"}));
    EXPECT_EQ(storedPath(root), (Labels{"Palvorin Twin CA"}));

    // Issued directly by the root.
    EXPECT_TRUE(manager()->findParentCertificates(startOf("twin-ca-2"), path));
    EXPECT_EQ(labels(path), (Labels{"Palvorin Test Root CA"}));

    // A self-issued start is its own path, and no stored path changes.
    storePath(ca, twin);
    EXPECT_TRUE(manager()->findParentCertificates(root, path));
    EXPECT_EQ(entries(path), (Entries{root.get()}));
    EXPECT_EQ(storedPath(root), (Labels{"Palvorin Twin CA"}));
    EXPECT_EQ(storedPath(ca), (Labels{"Palvorin Twin CA"}));

    // The path test stores the certificate and searches from its entry.
    ManagerCertEntryList full;
    EXPECT_TRUE(X509Certificate::hasFullCertPath(*manager(), fixtureCert("ee"), full));
    EXPECT_EQ(labels(full), (Labels{"Palvorin Test CA", "Palvorin Test Root CA"}));
}

TEST_F(PathSearchTest, AnIssuerWhoseSignatureFailsEndsTheSearchWithoutAPath)
{
    const RP<ManagerCertEntry> root = file("root");
    const RP<ManagerCertEntry> ca = file("ca");
    storePath(ca, root);

    const RP<ManagerCertEntry> tampered = startOf("ee-tampered");
    ManagerCertEntryList path;
    path.addCopy(root);
    EXPECT_FALSE(manager()->findParentCertificates(tampered, path));
    EXPECT_EQ(path.count(), 0);
    EXPECT_EQ(tampered->getCertPathLength(), 0);
    EXPECT_EQ(storedPath(ca), (Labels{"Palvorin Test Root CA"}));
    ErrorInfo* error = ctxGetError(scope.context());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->getTypeTag() == typeid(LoosingDisjunction));
    EXPECT_EQ(error->getText(), "Unable to get parent path\r\n0 subtransaction failures reported.");
}

TEST_F(PathSearchTest, WithoutARootThePathEndsAtTheLastIssuerFound)
{
    const RP<ManagerCertEntry> ca = file("ca");
    const RP<ManagerCertEntry> ee = startOf("ee");
    ManagerCertEntryList path;
    EXPECT_FALSE(manager()->findParentCertificates(ee, path));
    EXPECT_EQ(labels(path), (Labels{"Palvorin Test CA"}));
    EXPECT_EQ(storedPath(ee), (Labels{"Palvorin Test CA"}));
    EXPECT_EQ(ca->getCertPathLength(), 0);
    EXPECT_NE(errorText().find("Unable to get parent path"), std::string::npos);

    // The parent lookup does not look at the search's result.
    RP<ManagerCertEntry> parent;
    EXPECT_TRUE(manager()->hasParentCertificate(fixtureCert("ee"), parent));
    EXPECT_TRUE(parent == ca);
}

TEST_F(PathSearchTest, OfTwoIssuersWithOneNameOnlyTheOneWhoseKeyVerifiesIsAChild)
{
    file("root");
    file("twin-ca-1");
    const RP<ManagerCertEntry> twin2 = file("twin-ca-2");
    CertPathNode tree;
    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(startOf("twin-ee"), path, tree));
    ASSERT_EQ(tree.childCount(), 1);
    EXPECT_EQ(tree.child(0).entry, twin2.get());
    EXPECT_EQ(tree.validLength, 3);
    EXPECT_TRUE(path[0] == twin2);
}

TEST_F(PathSearchTest, OneCertificateInTwoListsIsOneChildFromTheEarlierList)
{
    file("root");
    RP<ManagerCertEntry> installed;
    unsigned index = 0;
    int place = X509Manager::PLACE_NONE;
    ASSERT_TRUE(manager()->addCert(fixtureCert("ca"), installed, index, place, false));
    const RP<ManagerCertEntry> cached = file("ca-card");
    ASSERT_FALSE(cached == installed);

    ScratchDir dir;
    TraceCapture trace(dir / "trace.txt");
    CertPathNode tree;
    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(startOf("ee"), path, tree));
    ASSERT_EQ(tree.childCount(), 1);
    EXPECT_EQ(tree.child(0).entry, installed.get());
    EXPECT_TRUE(path[0] == installed);
    EXPECT_TRUE(trace.hasLine("Certificate Subject=Palvorin Test CA/Serial=" + manifestSerial("ca")
                              + " already in list at 1/1."));
}

TEST_F(PathSearchTest, OfEqualBranchesTheFirstInListOrderWins)
{
    for (const bool secondFirst : {false, true}) {
        SCOPED_TRACE(secondFirst);
        emptyStore();
        file("branch-root-1");
        file("branch-root-2");
        RP<ManagerCertEntry> first = file(secondFirst ? "branch-ca-2" : "branch-ca-1");
        file(secondFirst ? "branch-ca-1" : "branch-ca-2");
        CertPathNode tree;
        ManagerCertEntryList path;
        EXPECT_TRUE(manager()->findParentCertificates(startOf("branch-ee"), path, tree));
        EXPECT_EQ(tree.childCount(), 2);
        ASSERT_EQ(path.count(), 2);
        EXPECT_TRUE(path[0] == first);
        EXPECT_EQ(labelOf(path[1].get()), secondFirst ? "Palvorin Branch Root 2" : "Palvorin Branch Root 1");
    }
}

TEST_F(PathSearchTest, AValidPathBeatsAShorterIncompleteOne)
{
    // The CA's name and key under an issuer the store does not have, found first.
    file(issued(testName("Palvorin Absent CA"), "orphan-ca", subjectOf("ca"), "ca", caExtensions()));
    const RP<ManagerCertEntry> ca = file("ca");
    file("root");
    CertPathNode tree;
    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(startOf("ee"), path, tree));
    EXPECT_EQ(tree.uncompleteLength, 2);
    EXPECT_EQ(tree.validLength, 3);
    ASSERT_EQ(labels(path), (Labels{"Palvorin Test CA", "Palvorin Test Root CA"}));
    EXPECT_TRUE(path[0] == ca);
}

TEST_F(PathSearchTest, ALoopIsAnErrorPathAndOtherBranchesGoOn)
{
    const RP<ManagerCertEntry> crossA = file("cross-a");
    file("cross-b");

    // Alone, the loop gives neither a valid nor an incomplete path.
    ManagerCertEntryList path;
    EXPECT_FALSE(manager()->findParentCertificates(crossA, path));
    EXPECT_EQ(path.count(), 0);
    const std::string loop = errorText();
    EXPECT_NE(loop.find("Unable to get parent path\r\n1 subtransaction failures reported."), std::string::npos) << loop;
    EXPECT_NE(loop.find("recursion error"), std::string::npos) << loop;

    // B under the root: one branch loops, the other reaches the root. The loop is found both
    // for the store's entry of A and for an entry of its own holding the same certificate.
    file("root");
    const RP<ManagerCertEntry> underRoot =
        file(issued(subjectOf("root"), "root", subjectOf("cross-b"), "cross-b", caExtensions()));
    RP<ManagerCertEntry> ownEntry(new ManagerCertEntry);
    ownEntry->cert = fixtureCert("cross-a");
    for (const RP<ManagerCertEntry>& start : {crossA, ownEntry}) {
        FindParentCertificates::CertLists lists;
        snapshot(lists);
        FindParentCertificates search(&lists);
        CertPathNode tree;
        EXPECT_TRUE(search.findParentCertificates(start, path, tree));
        EXPECT_EQ(search.getValidCount(), 1);
        EXPECT_EQ(search.getErrorCount(), 1);
        ASSERT_EQ(search.getPathErrors().size(), 1u);
        EXPECT_EQ(search.getPathErrors()[0]->getText(), "recursion error");
        // A below B is the error end: it is not searched again.
        ASSERT_EQ(tree.childCount(), 2);
        ASSERT_EQ(tree.child(0).childCount(), 1);
        EXPECT_EQ(tree.child(0).child(0).childCount(), 0);
        EXPECT_EQ(labels(path), (Labels{"Palvorin Cross B", "Palvorin Test Root CA"}));
        EXPECT_TRUE(path[0] == underRoot);
    }
}

TEST_F(PathSearchTest, AttributeCertificatesAreIssuedBySignatureAlone)
{
    // ac-issuer-serial is signed by the key of "ca"; a CA of another name with that key
    // issued it too, a CA of the same name with another key did not.
    file("root");
    file("twin-ca-1");
    const RP<ManagerCertEntry> ca = file("ca");
    const RP<ManagerCertEntry> renamed =
        file(issued(subjectOf("root"), "root", testName("Palvorin Renamed CA"), "ca", caExtensions()));
    RP<ManagerCertEntry> start;
    manager()->addAttrCert(start, fixtureAttrCert("ac-issuer-serial"));
    CertPathNode tree;
    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(start, path, tree));
    ASSERT_EQ(tree.childCount(), 2);
    EXPECT_EQ(tree.child(0).entry, ca.get());
    EXPECT_EQ(tree.child(1).entry, renamed.get());
    EXPECT_EQ(tree.validLength, 3);
    EXPECT_EQ(labels(path), (Labels{"Palvorin Test CA", "Palvorin Test Root CA"}));
    EXPECT_EQ(storedPath(start), (Labels{"Palvorin Test CA", "Palvorin Test Root CA"}));

    // The issuer of an attribute certificate needs no CA rights; the links above it do.
    simcerts::AttributeCertificateSpec spec = acder::commonSpec();
    spec.issuer = simcerts::ac::issuerNames(subjectOf("ee-issuer-ku"));
    X509AttributeCertificate byEndEntity;
    ASSERT_TRUE(byEndEntity.parse(toBuffer(simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("ee-issuer-ku")))));
    file("ee-issuer-ku");
    RP<ManagerCertEntry> parent;
    EXPECT_TRUE(manager()->hasParentCertificate(byEndEntity, parent));
    EXPECT_EQ(labelOf(parent.get()), "End Entity Issuer KeyUsage");
    RP<ManagerCertEntry> acEntry;
    ASSERT_TRUE(manager()->findAttrEntry(acEntry, byEndEntity));
    EXPECT_EQ(storedPath(acEntry), (Labels{"End Entity Issuer KeyUsage", "Palvorin Test Root CA"}));
}

TEST_F(PathSearchTest, ParentLookup)
{
    const RP<ManagerCertEntry> root = file("root");
    RP<ManagerCertEntry> parent;
    EXPECT_TRUE(manager()->hasParentCertificate(fixtureCert("root"), parent));
    EXPECT_TRUE(parent == root);
    parent = nullptr;
    EXPECT_TRUE(manager()->hasParentCertificate(fixtureCert("ca"), parent));
    EXPECT_TRUE(parent == root);

    // No stored entry (an unstored root, an unparsed certificate or attribute certificate) or
    // no issuer: false, and the reference is left alone.
    const int others = store().otherCerts.count();
    EXPECT_FALSE(manager()->hasParentCertificate(fixtureCert("branch-root-1"), parent));
    EXPECT_FALSE(manager()->hasParentCertificate(X509Certificate(), parent));
    EXPECT_FALSE(manager()->hasParentCertificate(X509AttributeCertificate(), parent));
    EXPECT_FALSE(manager()->hasParentCertificate(fixtureCert("ee-orphan"), parent));
    EXPECT_TRUE(parent == root);
    EXPECT_EQ(store().otherCerts.count(), others);
}

// An issuer of certificates must not declare itself no CA, and a version 3 issuer that is no root
// must say it is one; a version 1 certificate and a root may issue without saying so.
TEST_F(PathSearchTest, IssuersThatDeclareThemselvesNoCaIssueNothing)
{
    const Bytes rootName = subjectOf("root");
    const Bytes v1RootName = testName("Palvorin V1 Root");
    const Bytes issuerName = testName("Palvorin Issuer");
    const auto childOf = [](const Bytes& name, const std::string& signer) {
        return issued(name, signer, testName("Palvorin Child"), "ee", {ext::keyUsage({ext::digitalSignature})});
    };
    const auto issuerWith = [&](std::vector<Bytes> extensions) {
        return issued(rootName, "root", issuerName, "ca", std::move(extensions));
    };
    struct Case {
        const char* name;
        X509Certificate issuer;
        X509Certificate child;
        bool valid;
        Labels path;
        const char* refusal;
    };
    const Case cases[] = {
        {"KeyUsage digitalSignature only", fixtureCert("ee-issuer-ku"), fixtureCert("ee-issuer-ku-child"), false, {},
         "KeyUsage without keyCertSign"},
        {"BasicConstraints cA FALSE", fixtureCert("ee-issuer-bc"), fixtureCert("ee-issuer-bc-child"), false, {},
         "BasicConstraints cA FALSE"},
        {"KeyUsage not decodable",
         issuerWith({ext::basicConstraints(true), ext::extension(ext::kKeyUsage, der::octetString({0x02}), true)}),
         childOf(issuerName, "ca"), false, {}, "KeyUsage not decodable"},
        {"BasicConstraints not decodable",
         issuerWith({ext::extension(ext::kBasicConstraints, der::integer(1), true), ext::keyUsage({ext::keyCertSign})}),
         childOf(issuerName, "ca"), false, {}, "BasicConstraints not decodable"},
        {"keyCertSign, no BasicConstraints", issuerWith({ext::keyUsage({ext::keyCertSign})}), childOf(issuerName, "ca"),
         false, {}, "no BasicConstraints cA TRUE"},
        {"version 3 end entity without either extension", issuerWith({}), childOf(issuerName, "ca"), false, {},
         "no BasicConstraints cA TRUE"},
        {"version 3 root without either extension", issued(v1RootName, "root", v1RootName, "root", {}),
         childOf(v1RootName, "root"), true, {"Palvorin V1 Root"}, nullptr},
        {"version 1 issuer", issued(rootName, "root", issuerName, "ca", {}, 1), childOf(issuerName, "ca"), true,
         {"Palvorin Issuer", "Palvorin Test Root CA"}, nullptr},
        {"version 1 root", issued(v1RootName, "root", v1RootName, "root", {}, 1), childOf(v1RootName, "root"), true,
         {"Palvorin V1 Root"}, nullptr},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyStore();
        ASSERT_TRUE(c.issuer.parsed && c.child.parsed);
        file("root");
        file(c.issuer);
        TraceCapture trace(dir / "trace.txt");
        CertPathNode tree;
        ManagerCertEntryList path;
        int status = -1;
        EXPECT_EQ(manager()->findParentCertificates(startOf(c.child), path, tree, &status), c.valid);
        EXPECT_EQ(labels(path), c.path);
        EXPECT_EQ(status, c.refusal ? CertStatusInfo::PATH_ISSUER_NOT_CA : CertStatusInfo::PATH_OK);
        if (c.refusal == nullptr)
            continue;
        EXPECT_EQ(tree.childCount(), 0);
        EXPECT_EQ(tree.uncompleteLength, 1);
        EXPECT_TRUE(trace.hasLine("issuer " + c.issuer.getSubjectLabel("2 5 4 3") + "/serial="
                                  + c.issuer.getSerialNumber(false, false) + " is no CA (" + c.refusal + ")"))
            << c.name;
        // Refused for its own children only: the issuer itself chains to the root.
        EXPECT_TRUE(manager()->findParentCertificates(startOf(c.issuer), path));
    }
}

// A key rollover: the CA's new key certified by the root, and its old key certified by the new
// one under the same name ("old with new"). The certificate under the old key reaches the root
// through both; the self-issued link is no root, since its own key does not verify it.
TEST_F(PathSearchTest, ASelfIssuedCertificateUnderAnotherKeyIsALink)
{
    const Bytes caName = testName("Palvorin Rollover CA");
    const RP<ManagerCertEntry> root = file("root");
    const RP<ManagerCertEntry> newKey = file(issued(subjectOf("root"), "root", caName, "chain-ca", caExtensions()));
    const RP<ManagerCertEntry> oldWithNew = file(issued(caName, "chain-ca", caName, "ca", caExtensions()));
    const X509Certificate child = issued(caName, "ca", testName("Palvorin Child"), "ee", {ext::keyUsage({ext::digitalSignature})});

    ManagerCertEntryList path;
    EXPECT_TRUE(manager()->findParentCertificates(startOf(child), path));
    EXPECT_EQ(entries(path), (Entries{oldWithNew.get(), newKey.get(), root.get()}));
    // Searched from itself, it is no path of its own.
    EXPECT_TRUE(manager()->findParentCertificates(oldWithNew, path));
    EXPECT_EQ(entries(path), (Entries{newKey.get(), root.get()}));
}

TEST_F(PathSearchTest, PathLengthLimitsCountCasBelowAndSkipSelfIssuedOnes)
{
    const Bytes limitedName = testName("Palvorin Limited CA");
    const Bytes subName = testName("Palvorin Sub CA");
    const std::vector<Bytes> limitedZero{ext::basicConstraints(true, 0), ext::keyUsage({ext::keyCertSign})};
    file("root");
    file(issued(subjectOf("root"), "root", limitedName, "ca", limitedZero));
    const auto leafUnder = [](const Bytes& issuer, const std::string& signer) {
        return issued(issuer, signer, testName("Palvorin Leaf"), "ee", {ext::keyUsage({ext::digitalSignature})});
    };

    // A sub-CA under the limit of 0 ends the path short of the root.
    file(issued(limitedName, "ca", subName, "chain-ca", caExtensions()));
    ScratchDir dir;
    {
        TraceCapture trace(dir / "trace.txt");
        ManagerCertEntryList path;
        CertPathNode tree;
        int status = -1;
        EXPECT_FALSE(manager()->findParentCertificates(startOf(leafUnder(subName, "chain-ca")), path, tree, &status));
        EXPECT_EQ(status, CertStatusInfo::PATH_LENGTH_EXCEEDED);
        EXPECT_EQ(labels(path), (Labels{"Palvorin Sub CA"}));
        EXPECT_TRUE(trace.hasLine("pathLenConstraint 0 of Palvorin Limited CA/serial=20759 exceeded: 1 CA certificates below it"));
    }

    // A self-issued certificate of the limited CA under a new key does not count.
    file(issued(limitedName, "ca", limitedName, "chain-root", limitedZero));
    ManagerCertEntryList path;
    int status = -1;
    CertPathNode tree;
    EXPECT_TRUE(manager()->findParentCertificates(startOf(leafUnder(limitedName, "chain-root")), path, tree, &status));
    EXPECT_EQ(status, CertStatusInfo::PATH_OK);
    EXPECT_EQ(labels(path), (Labels{"Palvorin Limited CA", "Palvorin Limited CA", "Palvorin Test Root CA"}));
}

// Card-supplied certificates may be crafted to make the search explode: same-named candidates
// on every level that all verify one another (one key for all of them), or a chain too long.
class BoundedSearchTest : public PathSearchTest {
protected:
    static Bytes levelName(int level) { return testName("Palvorin Level " + std::to_string(level)); }
    // `width` certificates on each of `levels` levels, level k issued under the name of level
    // k + 1; the top level under `top`.
    void buildLevels(int levels, int width, const Bytes& top)
    {
        for (int level = 1; level <= levels; ++level) {
            for (int i = 0; i < width; ++i) {
                simcerts::CertificateSpec spec;
                spec.serial = {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(i + 1)};
                spec.issuer = level == levels ? top : levelName(level + 1);
                spec.subject = levelName(level);
                spec.subjectPublicKeyInfo = fixtureKeyInfo("cross-a");
                spec.extensions = caExtensions();
                file(certificateOf(simcerts::buildCertificate(spec, simcerts::fixtureKey("cross-a"))));
            }
        }
    }
    RP<ManagerCertEntry> leaf()
    {
        return startOf(issued(levelName(1), "cross-a", testName("Palvorin Leaf"), "ee",
                              {ext::keyUsage({ext::digitalSignature})}));
    }
    void fileTopRoot() { file(issued(levelName(99), "cross-a", levelName(99), "cross-a", caExtensions())); }

    struct Outcome {
        bool valid;
        int status;
        int nodes;
        int length;
    };
    Outcome search()
    {
        FindParentCertificates::CertLists lists;
        snapshot(lists);
        FindParentCertificates finder(&lists);
        CertPathNode tree;
        ManagerCertEntryList path;
        const bool valid = finder.findParentCertificates(leaf(), path, tree);
        return {valid, finder.getPathStatus(), finder.getNodeCount(), path.count()};
    }
};

TEST_F(BoundedSearchTest, SixLevelsOfSixSameNamedCandidates)
{
    // Without a root on top, every certificate is a dead end searched once per level: 1 + 6 +
    // 5 * 36 nodes instead of the 6^6 branches of the whole tree.
    buildLevels(6, 6, levelName(99));
    const Outcome dead = search();
    EXPECT_FALSE(dead.valid);
    EXPECT_EQ(dead.status, CertStatusInfo::PATH_OK);
    EXPECT_EQ(dead.nodes, 187);
    EXPECT_EQ(dead.length, 6);

    // With a root on top every branch is valid: the search stops at its size bound.
    fileTopRoot();
    const Outcome full = search();
    EXPECT_FALSE(full.valid);
    EXPECT_EQ(full.status, CertStatusInfo::PATH_SEARCH_BOUND);
    EXPECT_EQ(full.nodes, FindParentCertificates::MAX_NODES + 1);
    EXPECT_EQ(full.length, 0);
    EXPECT_NE(errorText().find("search bound: more than 400 certificates to try"), std::string::npos) << errorText();
}

TEST_F(BoundedSearchTest, APathLongerThanTenIssuersIsCut)
{
    // Nine CAs and the root: ten issuers.
    buildLevels(9, 1, levelName(99));
    fileTopRoot();
    Outcome outcome = search();
    EXPECT_TRUE(outcome.valid);
    EXPECT_EQ(outcome.status, CertStatusInfo::PATH_OK);
    EXPECT_EQ(outcome.length, FindParentCertificates::MAX_LINKS);

    // Ten CAs and the root: eleven.
    emptyStore();
    buildLevels(10, 1, levelName(99));
    fileTopRoot();
    outcome = search();
    EXPECT_FALSE(outcome.valid);
    EXPECT_EQ(outcome.status, CertStatusInfo::PATH_SEARCH_BOUND);
    EXPECT_EQ(outcome.length, 0);
    EXPECT_NE(errorText().find("search bound: path longer than 10 issuers"), std::string::npos) << errorText();
}

} // namespace
