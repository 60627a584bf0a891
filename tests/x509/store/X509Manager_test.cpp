// The certificate store: registration in its three forms with the end-entity rule, lookups,
// attribute-certificate entries and their holders, the file names of recorded end entities,
// deferred file writes and the certificate files read at the first path search.
#include "x509/store/X509Manager.h"

#include "catalogs/ManageLanguage.h"
#include "support/ScratchDir.h"
#include "support/StoreTest.h"
#include "support/TextFiles.h"

#include "sim/certs/AttributeCertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace ext = simcerts::ext;
using simcerts::Bytes;

X509Certificate endEntity(const std::string& commonName, std::vector<Bytes> extensions)
{
    return certificateOf(certificateSpec(testName("Palvorin Test CA"), testName(commonName), std::move(extensions)));
}

bool holds(const ManagerCertEntryList& list, const X509Certificate& cert)
{
    for (const RP<ManagerCertEntry>* slot : list)
        if (slot && *slot && (*slot)->cert.encoded.equals(cert.encoded))
            return true;
    return false;
}

using RegistrationTest = StoreTest;

TEST_F(RegistrationTest, ACertificateIsOneEntryByItsWholeEncoding)
{
    const X509Certificate ca = fixtureCert("ca");
    RP<ManagerCertEntry> first;
    RP<ManagerCertEntry> second;
    manager()->addCert(ca, first);
    manager()->addCert(ca, second);
    ASSERT_EQ(store().cacheCerts.count(), 1);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == store().cacheCerts[0]);
    EXPECT_EQ(store().otherCerts.count(), 0);

    // The same body with another last signature octet is another certificate.
    Bytes changed = fixtureBytes("ca");
    changed.back() ^= 0x01;
    RP<ManagerCertEntry> third;
    manager()->addCert(certificateOf(changed), third);
    EXPECT_EQ(store().cacheCerts.count(), 2);
    EXPECT_FALSE(third == first);

    // An unparsed certificate is never stored and leaves the reference alone.
    manager()->addCert(X509Certificate(), third);
    EXPECT_EQ(store().cacheCerts.count(), 2);
    EXPECT_FALSE(third.isNull());
}

TEST_F(RegistrationTest, EndEntitiesAreAlsoRecordedAsOtherCertificates)
{
    struct Case {
        const char* what;
        X509Certificate cert;
        bool endEntity;
    };
    const Case cases[] = {
        {"digitalSignature only", fixtureCert("ee-issuer-ku"), true},
        {"keyEncipherment only", endEntity("Encryption Key", {ext::keyUsage({ext::keyEncipherment})}), true},
        {"digitalSignature and keyCertSign", fixtureCert("ee-issuer-bc"), false},
        {"no KeyUsage", endEntity("No Key Usage", {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RP<ManagerCertEntry> entry;
        const int cached = store().cacheCerts.count();
        const int others = store().otherCerts.count();
        manager()->addCert(c.cert, entry);
        EXPECT_EQ(store().cacheCerts.count(), cached + 1);
        EXPECT_EQ(store().otherCerts.count(), others + (c.endEntity ? 1 : 0));
        EXPECT_EQ(holds(store().otherCerts, c.cert), c.endEntity);
        // A recorded end entity leaves the reference at its otherCerts entry.
        EXPECT_TRUE(entry == (c.endEntity ? store().otherCerts[others] : store().cacheCerts[cached]));

        manager()->addCert(c.cert, entry);
        EXPECT_EQ(store().cacheCerts.count(), cached + 1);
        EXPECT_EQ(store().otherCerts.count(), others + (c.endEntity ? 1 : 0));
    }
}

TEST_F(RegistrationTest, SelfSignedRootsEnterOnlyThroughThePlainForm)
{
    const X509Certificate root = fixtureCert("root");
    manager()->addCert(root);
    EXPECT_EQ(store().cacheCerts.count(), 0);

    RP<ManagerCertEntry> entry;
    manager()->addCert(root, entry);
    EXPECT_EQ(store().cacheCerts.count(), 1);
    EXPECT_TRUE(entry == store().cacheCerts[0]);
}

TEST_F(RegistrationTest, ParsingWithAddToStoreRegistersTheCertificate)
{
    X509Certificate cert;
    ASSERT_TRUE(cert.parse(toBuffer(fixtureBytes("ee")), true));
    ASSERT_TRUE(cert.parse(toBuffer(fixtureBytes("root")), true));
    ASSERT_TRUE(cert.parse(toBuffer(fixtureBytes("ca")), false));
    EXPECT_EQ(store().cacheCerts.count(), 1);
    EXPECT_TRUE(holds(store().cacheCerts, fixtureCert("ee")));

    // The wrapped form registers its inner and its outer reading: still one entry.
    X509Certificate wrapped;
    ASSERT_TRUE(wrapped.parse(toBuffer(fixtureBytes("shape-wrapped")), true));
    EXPECT_EQ(store().cacheCerts.count(), 1);
}

using LookupTest = StoreTest;

TEST_F(LookupTest, GetOrAddEntryGivesTheStoredEntryOrAFreeOne)
{
    const X509Certificate root = fixtureCert("root");
    RP<ManagerCertEntry> free;
    EXPECT_FALSE(manager()->getOrAddEntry(free, root, true, true));
    ASSERT_FALSE(free.isNull());
    EXPECT_TRUE(free->cert.encoded.equals(root.encoded));
    EXPECT_EQ(store().cacheCerts.count() + store().instCerts.count() + store().otherCerts.count(), 0);

    RP<ManagerCertEntry> stored;
    manager()->addCert(root, stored);
    RP<ManagerCertEntry> found;
    EXPECT_TRUE(manager()->getOrAddEntry(found, root, true, true));
    EXPECT_TRUE(found == stored);

    // A certificate not stored yet is added to the cache.
    const X509Certificate ca = fixtureCert("ca");
    EXPECT_TRUE(manager()->getOrAddEntry(found, ca, true, true));
    EXPECT_TRUE(found == store().cacheCerts[1]);

    RP<ManagerCertEntry> unparsed;
    EXPECT_FALSE(manager()->getOrAddEntry(unparsed, X509Certificate(), true, true));
    EXPECT_FALSE(unparsed.isNull());
    EXPECT_EQ(store().cacheCerts.count(), 2);
}

TEST_F(LookupTest, GetEntrySearchesTheListsItIsAskedTo)
{
    const X509Certificate ca = fixtureCert("ca");
    RP<ManagerCertEntry> cached;
    manager()->addCert(ca, cached);

    RP<ManagerCertEntry> entry;
    unsigned index = 0;
    int place = 0;
    EXPECT_FALSE(manager()->getEntry(entry, ca, index, place, false, false));
    EXPECT_EQ(index, UINT_MAX);
    EXPECT_EQ(place, X509Manager::PLACE_NONE);
    EXPECT_TRUE(entry.isNull());

    RP<ManagerCertEntry> installed;
    ASSERT_TRUE(manager()->addCert(ca, installed, index, place, false));
    EXPECT_EQ(place, X509Manager::PLACE_INST);
    EXPECT_EQ(index, 0u);

    EXPECT_TRUE(manager()->getEntry(entry, ca, index, place, false, false));
    EXPECT_TRUE(entry == installed);
    EXPECT_EQ(place, X509Manager::PLACE_INST);
    EXPECT_TRUE(manager()->getEntry(entry, ca, index, place, true, false));
    EXPECT_TRUE(entry == cached);
    EXPECT_EQ(place, X509Manager::PLACE_CACHE);

    // otherCerts only when asked for.
    const X509Certificate ee = fixtureCert("ee");
    manager()->addOtherCert(ee, entry);
    EXPECT_FALSE(manager()->getEntry(entry, ee, index, place, true, false));
    EXPECT_TRUE(manager()->getEntry(entry, ee, index, place, true, true));
    EXPECT_EQ(place, X509Manager::PLACE_OTHER);

    // The five-parameter form refuses a self-signed certificate.
    EXPECT_FALSE(manager()->addCert(fixtureCert("root"), entry, index, place, true));
}

// Lookups answer the first position of an encoding, also with duplicates filed by the
// five-parameter form, and stay right when a list is reordered or shortened in place.
TEST_F(LookupTest, LookupsGiveTheFirstPositionAfterAnyChangeOfTheList)
{
    const X509Certificate ca = fixtureCert("ca");
    const X509Certificate ee = fixtureCert("ee");
    const X509Certificate other = endEntity("Other Holder", {});
    RP<ManagerCertEntry> entry;
    unsigned index = 0;
    int place = 0;
    for (const X509Certificate* cert : {&ca, &ee, &ca, &other, &ee})
        ASSERT_TRUE(manager()->addCert(*cert, entry, index, place, true));
    ManagerCertEntryList& cache = store().cacheCerts;
    const auto positionOf = [&](const X509Certificate& cert) {
        unsigned found = UINT_MAX;
        RP<ManagerCertEntry> got;
        int where = 0;
        const bool byLookup = manager()->getEntry(got, cert, index, where, true, false);
        EXPECT_EQ(manager()->findCert(cache, cert, found), byLookup);
        EXPECT_EQ(index, byLookup ? found : UINT_MAX);
        EXPECT_TRUE(!byLookup || got == cache[static_cast<int>(found)]);
        return byLookup ? static_cast<int>(found) : -1;
    };
    EXPECT_EQ(positionOf(ca), 0);
    EXPECT_EQ(positionOf(ee), 1);
    EXPECT_EQ(positionOf(other), 3);
    EXPECT_EQ(positionOf(fixtureCert("ee-issuer-ku")), -1);

    cache.swapItems(0, 3);   // other, ee, ca, ca, ee
    EXPECT_EQ(positionOf(ca), 2);
    EXPECT_EQ(positionOf(other), 0);
    cache.removeAt(2);       // other, ee, ca, ee
    EXPECT_EQ(positionOf(ca), 2);
    cache.removeAt(2);       // other, ee, ee
    cache.removeAt(2);       // other, ee
    EXPECT_EQ(positionOf(ca), -1);
    EXPECT_EQ(positionOf(ee), 1);

    // A certificate added after the lookups is found at once.
    manager()->addCert(ca, entry);
    EXPECT_EQ(positionOf(ca), 2);
    EXPECT_EQ(cache.count(), 3);
}

using AttributeEntryTest = StoreTest;

TEST_F(AttributeEntryTest, TheSameAttributeCertificateIsOneEntry)
{
    const X509AttributeCertificate acert = fixtureAttrCert("ac-issuer-serial");
    RP<ManagerCertEntry> first;
    RP<ManagerCertEntry> second;
    EXPECT_TRUE(manager()->addAttrCert(first, acert));
    EXPECT_TRUE(manager()->addAttrCert(second, acert));
    ASSERT_EQ(store().otherCerts.count(), 1);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first->isAttributeCertificate());
    EXPECT_FALSE(first->cert.parsed);

    RP<ManagerCertEntry> other;
    manager()->addAttrCert(other, fixtureAttrCert("ac-holder-names"));
    EXPECT_EQ(store().otherCerts.count(), 2);
    EXPECT_FALSE(other == first);
}

// Both holder forms: [0] names ee by its issuer and serial, [1] names ee's subject as its first
// general name (compared as the directory name it holds).
TEST_F(AttributeEntryTest, AttributeCertificatesAreAttachedToTheirHolderOnce)
{
    const X509Certificate ee = fixtureCert("ee");
    RP<ManagerCertEntry> holder;
    ASSERT_TRUE(manager()->getOrAddEntry(holder, ee, true, true));
    EXPECT_EQ(holder->attrEntries.count(), 0);

    RP<ManagerCertEntry> bySerial;
    RP<ManagerCertEntry> byName;
    manager()->addAttrCert(bySerial, fixtureAttrCert("ac-issuer-serial"));
    manager()->addAttrCert(byName, fixtureAttrCert("ac-holder-names"));
    // Another serial under ee's issuer; and the CA's subject (ee's issuer name) as holder name.
    simcerts::AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderIssuerSerial(testName("Palvorin Test CA"), Bytes{0x7F});
    spec.issuer = simcerts::ac::issuerNames(testName("Palvorin Test CA"));
    X509AttributeCertificate otherSerial;
    ASSERT_TRUE(otherSerial.parse(toBuffer(simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("ca")))));
    RP<ManagerCertEntry> noHolder;
    manager()->addAttrCert(noHolder, otherSerial);
    spec.holder = simcerts::ac::holderNames({simcerts::gn::directoryName(testName("Palvorin Test CA"))});
    X509AttributeCertificate caHeld;
    ASSERT_TRUE(caHeld.parse(toBuffer(simcerts::buildAttributeCertificate(spec, simcerts::fixtureKey("ca")))));
    RP<ManagerCertEntry> byCaName;
    manager()->addAttrCert(byCaName, caHeld);

    for (int lookup = 0; lookup < 2; ++lookup) {
        RP<ManagerCertEntry> again;
        ASSERT_TRUE(manager()->getOrAddEntry(again, ee, true, true));
        ASSERT_TRUE(again == holder);
        ASSERT_EQ(holder->attrEntries.count(), 2) << "lookup " << lookup;
        // otherCerts is scanned from its last slot.
        EXPECT_TRUE(holder->attrEntries[0] == byName);
        EXPECT_TRUE(holder->attrEntries[1] == bySerial);
    }

    // The CA holds only the one naming its subject.
    RP<ManagerCertEntry> ca;
    manager()->getOrAddEntry(ca, fixtureCert("ca"), true, true);
    ASSERT_EQ(ca->attrEntries.count(), 1);
    EXPECT_TRUE(ca->attrEntries[0] == byCaName);
}

using OtherCertFileTest = StoreTest;

// The file name is subject CN, issuer O and decimal serial, each without blanks and : / \ < > ? ",
// joined by "_"; a path more than 120 characters longer than the directory is cut.
TEST_F(OtherCertFileTest, PathsAreFormedFromTheNamesAndCut)
{
    const std::string tail = "_PalvorinTest_4660.crt";
    const std::string cn99(99, 'n');
    const std::string cn98(98, 'm');
    struct Case {
        std::string commonName;
        std::string path;
    };
    const Case cases[] = {
        {"Short Name", "ShortName" + tail},
        {cn98, cn98 + tail},                                                    // path of 120
        {cn99, std::string(80, 'n') + "____" + (cn99 + tail).substr(121 - 20)},  // path of 121
        // Separators in a name never make a directory of it.
        {"../../etc/Evil: <Name>?", "....etcEvilName" + tail},
    };
    int recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commonName);
        RP<ManagerCertEntry> entry;
        manager()->addOtherCert(endEntity(c.commonName, {}), entry);
        ASSERT_EQ(store().writtenCertFiles.count(), ++recorded);
        const X509ManagerCertPath& written = store().writtenCertFiles[recorded - 1];
        EXPECT_EQ(written.path.getAnsiString(), c.path);
        EXPECT_TRUE(written.loaded);
        EXPECT_TRUE(entry == store().otherCerts[recorded - 1]);
    }
    EXPECT_EQ(store().writtenCertFiles[2].path.getAnsiString().size(), 104u);

    // Recorded once; a self-signed certificate never.
    RP<ManagerCertEntry> entry;
    manager()->addOtherCert(endEntity("Short Name", {}), entry);
    EXPECT_TRUE(entry.isNull());
    manager()->addOtherCert(fixtureCert("root"), entry);
    EXPECT_TRUE(entry.isNull());
    EXPECT_EQ(store().otherCerts.count(), recorded);
}

// With a certificate directory the DER file is written once the store's lock is released; an
// existing file is left as it is.
TEST_F(OtherCertFileTest, FilesAreWrittenOutsideTheLock)
{
    ScratchDir dir;
    const std::string directory = dir.path();
    const X509Certificate fresh = endEntity("Fresh", {});
    const std::string freshPath = directory + "/Fresh_PalvorinTest_4660.crt";
    const std::string keptPath = directory + "/Kept_PalvorinTest_4660.crt";
    writeText(keptPath, "old");
    {
        X509Manager::Lock lock;
        store().certDirectory = directory;
        RP<ManagerCertEntry> entry;
        manager()->addOtherCert(fresh, entry);
        manager()->addOtherCert(endEntity("Kept", {}), entry);
        EXPECT_FALSE(pathExists(freshPath));
    }
    ByteBuffer written;
    ASSERT_TRUE(readFile(written, freshPath));
    EXPECT_TRUE(written.equals(fresh.encoded));
    EXPECT_EQ(readText(keptPath), "old");
    EXPECT_EQ(store().otherCerts.count(), 2);
}

// A serial number without a text of its own ("(nicht lesbar)": not in DER) is named by its
// octets and 16 hex digits of the certificate's digest: each certificate is a file of its own,
// whatever its serial (two without octets, one value in two length encodings), and the names do
// not change with the language shown. A readable serial keeps its decimal text, so that files
// stored before are found again.
TEST_F(OtherCertFileTest, EveryCertificateIsAFileOfItsOwnWhateverItsSerial)
{
    ScratchDir dir;
    const std::string directory = dir.path();
    const auto certificate = [](const char* serialElement, const char* notAfter) {
        simcerts::CertificateSpec spec = certificateSpec(testName("Palvorin Test CA"), testName("Unread Serial"));
        spec.notAfter = simcerts::CertTime::utc(notAfter);
        return certificateOf(withSerialElement(spec, simcerts::der::fromHex(serialElement)));
    };
    const struct {
        const char* what;
        const char* serial;
        const char* notAfter;
        std::string name;  // after the holder and the organisation
    } cases[] = {
        {"a leading zero", "02 02 00 05", "301231235959Z", "0x0005-"},
        {"another leading zero", "02 02 00 06", "301231235959Z", "0x0006-"},
        {"a leading FF", "02 02 FF 80", "301231235959Z", "0xFF80-"},
        {"no octets", "02 00", "301231235959Z", "0x-"},
        {"no octets, another certificate", "02 00", "291231235959Z", "0x-"},
        {"5 with its length in two octets", "02 81 01 05", "301231235959Z", "0x05-"},
        {"5 with its length in three octets", "02 82 00 01 05", "301231235959Z", "0x05-"},
        {"a readable serial", "02 02 12 34", "301231235959Z", "4660"},
    };
    std::vector<std::string> named[2];
    for (const int language : {LANGUAGE_CATALOG_GERMAN, LANGUAGE_CATALOG_ENGLISH}) {
        ManageLanguage::getInstance()->initMsgMaps(language);
        emptyStore();
        store().certDirectory = directory;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const X509Certificate cert = certificate(c.serial, c.notAfter);
            RP<ManagerCertEntry> entry;
            manager()->addOtherCert(cert, entry);
            const ObjList<X509ManagerCertPath>& recorded = store().writtenCertFiles;
            const std::string path = recorded[recorded.count() - 1].path.getAnsiString();
            named[language == LANGUAGE_CATALOG_ENGLISH].push_back(path);
            const std::string head = directory + "/UnreadSerial_PalvorinTest_" + c.name;
            if (c.name == "4660") {
                EXPECT_EQ(path, head + ".crt");
            } else {
                ASSERT_EQ(path.substr(0, head.size()), head);
                const std::string digest = path.substr(head.size());
                EXPECT_EQ(digest.size(), 16u + 4u) << path;
                EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), 16u) << path;
                EXPECT_EQ(digest.substr(16), ".crt");
            }
            ByteBuffer written;
            EXPECT_TRUE(readFile(written, path)) << path;
            EXPECT_TRUE(written.equals(cert.encoded)) << path;
        }
    }
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    EXPECT_EQ(named[0], named[1]);
    EXPECT_EQ(std::set<std::string>(named[0].begin(), named[0].end()).size(), std::size(cases));
    EXPECT_EQ(store().otherCerts.count(), static_cast<int>(std::size(cases)));
}

using LoadCertsTest = StoreTest;

TEST_F(LoadCertsTest, CertificateFilesAreReadOnceIntoTheInstalledList)
{
    ScratchDir dir;
    const std::string root = dir.path() + "/root.der";
    const std::string ca = dir.path() + "/ca.der";
    const std::string garbage = dir.path() + "/garbage.der";
    writeFile(toBuffer(fixtureBytes("root")), root);
    writeFile(toBuffer(fixtureBytes("ca")), ca);
    writeText(garbage, "no certificate");
    for (const std::string& path : {root, dir.path() + "/missing.der", garbage, ca})
        store().certFiles.add(new X509ManagerCertPath(path, false));
    manager()->setCompareMode(X509Manager::COMPARE_VALUES);

    manager()->loadCertsIfPending();
    // Self-signed certificates are taken while loading.
    ASSERT_EQ(store().instCerts.count(), 2);
    EXPECT_EQ(store().instCerts[0]->filePath.getAnsiString(), root);
    EXPECT_EQ(store().instCerts[1]->filePath.getAnsiString(), ca);
    EXPECT_TRUE(store().certFiles[0].loaded);
    EXPECT_FALSE(store().certFiles[1].loaded);
    EXPECT_FALSE(store().certFiles[2].loaded);
    EXPECT_TRUE(store().certFiles[3].loaded);
    EXPECT_EQ(manager()->getCompareMode(), X509Manager::COMPARE_VALUES);
    EXPECT_EQ(store().cacheCerts.count(), 0);

    // Only the first search reads the files.
    store().certFiles[0].loaded = false;
    manager()->loadCertsIfPending();
    EXPECT_EQ(store().instCerts.count(), 2);
    // loadCerts itself skips what is loaded and finds what is stored.
    manager()->loadCerts(store().certFiles);
    EXPECT_EQ(store().instCerts.count(), 2);
    EXPECT_TRUE(store().certFiles[0].loaded);
}

} // namespace
