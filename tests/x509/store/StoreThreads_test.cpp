// The store between threads: the card worker registers certificates while the GUI thread looks
// them up and runs self-signed tests, path searches and proofs that switch the process-wide
// compare mode. Run under ASan and UBSan; a missing lock shows as a heap error or a wrong count.
#include "x509/store/X509Manager.h"

#include "support/StoreTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using StoreThreadsTest = StoreTest;

TEST_F(StoreThreadsTest, TwoThreadsRegisteringTheSameCertificatesLeaveOneEntryEach)
{
    // Issued certificates only: self-signed ones are refused by the registration.
    const std::vector<std::string> names = {"ca",          "ee",          "twin-ca-1",   "twin-ca-2",
                                            "twin-ee",     "chain-ca",    "chain-ee",    "ee-issuer-ku",
                                            "ee-issuer-bc", "sig-sha1",   "rsa1976-child", "ec-child"};
    std::vector<X509Certificate> expected;
    for (const std::string& name : names)
        expected.push_back(fixtureCert(name));
    // The end entities among them, as one thread records them.
    for (const X509Certificate& cert : expected)
        manager()->addCert(cert);
    const int endEntities = store().otherCerts.count();
    ASSERT_GT(endEntities, 0);

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        X509Manager::getInstance()->release();
        std::latch start(2);
        auto registerAll = [&] {
            start.arrive_and_wait();
            for (const std::string& name : names) {
                // Through the parser's registration step, as the card worker does.
                X509Certificate cert;
                EXPECT_TRUE(cert.parse(toBuffer(fixtureBytes(name)), true));
            }
        };
        std::thread first(registerAll);
        std::thread second(registerAll);
        first.join();
        second.join();

        X509Manager::Lock lock;
        CertificateStore& store = X509Manager::getInstance()->getStore();
        ASSERT_EQ(store.cacheCerts.count(), static_cast<int>(names.size()));
        for (const X509Certificate& cert : expected) {
            int held = 0;
            for (const RP<ManagerCertEntry>* slot : store.cacheCerts)
                held += (*slot)->cert.encoded.equals(cert.encoded) ? 1 : 0;
            EXPECT_EQ(held, 1);
        }
        EXPECT_EQ(store.otherCerts.count(), endEntities);
    }
}

// Every self-signed test brackets the compare mode under the store's lock, so a test in VALUES
// mode on one thread never changes how another thread's test compares.
TEST_F(StoreThreadsTest, AValuesBracketNeverReachesAnotherThreadsSelfSignedTest)
{
    // Not of TC TrustCenter; issuer and subject differ in letter case only.
    const simcerts::Bytes issuer = testName("Palvorin Case Twin");
    const simcerts::Bytes subject =
        simcerts::NameBuilder().add("C", "DE").add("O", "PALVORIN TEST").add("CN", "palvorin case twin").der();
    constexpr int copies = 40;
    std::vector<X509Certificate> fresh;
    for (int i = 0; i < copies; ++i) {
        simcerts::CertificateSpec spec = certificateSpec(issuer, subject);
        spec.serial = {0x01, static_cast<std::uint8_t>(i)};
        fresh.push_back(certificateOf(spec));
    }
    {
        X509Manager::CompareModeScope values(X509Manager::COMPARE_VALUES);
        ASSERT_TRUE(manager()->isParentCertificate(fresh[0], fresh[0]));
    }
    const X509Certificate trustCenter = fixtureCert("names-tc-root");

    std::atomic<bool> registered{false};
    std::atomic<int> tests{0};
    std::atomic<int> wrongAnswers{0};
    std::latch start(2);
    std::thread gui([&] {
        start.arrive_and_wait();
        while (!registered.load() || tests.load() < copies) {
            X509Certificate cert = trustCenter;
            cert.selfSignedState = 0;
            if (!cert.isSelfSigned())
                ++wrongAnswers;
            ++tests;
        }
    });
    std::thread worker([&] {
        start.arrive_and_wait();
        for (const X509Certificate& cert : fresh)
            X509Manager::getInstance()->addCert(cert);
        registered = true;
    });
    gui.join();
    worker.join();

    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(store().cacheCerts.count(), copies);
    EXPECT_EQ(manager()->getCompareMode(), X509Manager::COMPARE_BYTES);
}

// References to one entry are taken and dropped on two threads at once; the count stays exact.
TEST_F(StoreThreadsTest, EntryReferencesCountAcrossThreads)
{
    RP<ManagerCertEntry> entry;
    manager()->addCert(fixtureCert("ca"), entry);
    ASSERT_EQ(entry->getRefCount(), 2);

    std::latch start(2);
    auto copyAndDrop = [&] {
        start.arrive_and_wait();
        RP<ManagerCertEntry> other;
        for (int i = 0; i < 100000; ++i) {
            RP<ManagerCertEntry> copy(entry);
            other = copy;
            other = nullptr;
        }
    };
    std::thread first(copyAndDrop);
    std::thread second(copyAndDrop);
    first.join();
    second.join();
    EXPECT_EQ(entry->getRefCount(), 2);
}

TEST_F(StoreThreadsTest, AFillingAtFirstUseRunsOnceAndEveryThreadSeesItsCertificates)
{
    const std::vector<std::string> names = {"ca", "chain-ca", "twin-ca-1", "twin-ca-2"};
    std::atomic<int> fills{0};
    auto fill = [&] {
        ++fills;
        // The filling's own calls find nothing pending; its compare mode is COMPARE_BYTES.
        EXPECT_EQ(X509Manager::getInstance()->getCompareMode(), X509Manager::COMPARE_BYTES);
        for (const std::string& name : names) {
            RP<ManagerCertEntry> entry;
            X509Manager::getInstance()->addCert(fixtureCert(name), entry);
            std::this_thread::yield();
        }
    };
    X509Manager::fillAtFirstUse(fill);
    EXPECT_EQ(fills, 0);
    std::latch start(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            X509Manager* manager = X509Manager::getInstance();
            X509Manager::Lock lock;
            EXPECT_EQ(manager->getStore().cacheCerts.count(), static_cast<int>(names.size()));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(fills, 1);

    // A filling still pending when the store is released is dropped with it.
    X509Manager::fillAtFirstUse(fill);
    manager()->release();
    X509Manager::Lock lock;
    EXPECT_EQ(X509Manager::getInstance()->getStore().cacheCerts.count(), 0);
    EXPECT_EQ(fills, 1);
}

} // namespace
