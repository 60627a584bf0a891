// The background card work on its own thread: the first card is connected and published, a
// pulled card or an unplugged reader gives way to the next one, the work answers an abort
// quickly, without readers it waits for them and sets them up again, and a facade destroyed
// or a second create under a running work aborts that work and leaves its service alive.
#include "cardservice/CardTestLogic.h"
#include "cardservice/CardTestLogicAccess.h"
#include "cardservice/SignerPinNames.h"

#include "catalogs/ManageLanguage.h"
#include "support/CardTestLogicBench.h"
#include "support/CardTraceRecorder.h"
#include "support/TestCardFamily.h"
#include "support/cards/families/cardos/CardosTestCard.h"
#include "support/cards/families/orga/OrgaTestCard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CardWorkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
        registerServiceTestFamilies(families);
        bench = std::make_unique<CardTestLogicBench>(&families);
        ASSERT_TRUE(bench->ready()) << bench->error();
    }
    void TearDown() override { stop(); }

    // Starts the work and waits until it holds the gate (an abort asked before would be
    // cleared by its login). With a recorder, the worker's card trace goes to it.
    void startWork(CardTraceRecorder* trace = nullptr)
    {
        worker = std::thread([this, trace] {
            const auto attachment = trace != nullptr ? trace->attachThisThread() : nullptr;
            bench->logic().runCardWork();
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!bench->logic().isBusy() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(bench->logic().isBusy());
    }
    void stop()
    {
        if (!worker.joinable())
            return;
        bench->logic().requestAbort();
        worker.join();
    }
    // Polls the published list until the condition holds for it (at most 20 s).
    bool waitForList(const std::function<bool(const CTWReaderCardList&)>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            bench->logic().getReaderCardsIfChanged(seen);
            if (condition(seen))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    FamilyRegistry families;
    std::unique_ptr<CardTestLogicBench> bench;
    std::thread worker;
    CTWReaderCardList seen;
};

} // namespace

TEST_F(CardWorkTest, OnlyTheFirstCardIsConnectedAndAPulledCardGivesWay)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->configurePcsc();
    startWork();

    ASSERT_TRUE(waitForList([](const CTWReaderCardList& list) { return list.activeReader == 0; }));
    ASSERT_EQ(seen.cards.count(), 2);
    EXPECT_EQ(seen.cards.at(0)->signers.count(), 3);
    EXPECT_TRUE(seen.cards.at(0)->cardSystem == "ORGA MICARDO 2.1");
    EXPECT_FALSE(seen.cards.at(1)->active);
    EXPECT_TRUE(seen.cards.at(1)->readerName == CardTestLogicBench::readerNames[1]);
    EXPECT_EQ(seen.cards.at(1)->signers.count(), 0);
    EXPECT_EQ(bench->commands(1), (std::vector<std::string>{}));  // the second card is left alone
    int type = 0;
    unsigned sinceLogin = 0;
    unsigned sinceProgress = 0;
    bool connecting = false;
    EXPECT_TRUE(bench->logic().getStatus(type, sinceLogin, sinceProgress, connecting));
    EXPECT_EQ(type, CardTestLogic::accessCardWork);

    bench->pullCard(0);
    ASSERT_TRUE(waitForList([](const CTWReaderCardList& list) { return list.activeReader == 1; }));
    EXPECT_EQ(seen.cards.at(1)->signers.count(), 3);
    EXPECT_EQ(seen.cards.at(0)->signers.count(), 0);
    // The protocol control gets nothing but clears.
    EXPECT_EQ(bench->protocol(), Lines{});
    EXPECT_GE(bench->mainGui().clearCount(), 2);

    // With the program's own 100 ms slices, an abort is answered within about one slice and
    // the card access in progress.
    bench->logic().setWaitSliceMs(100);
    const auto asked = std::chrono::steady_clock::now();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(600));
    EXPECT_FALSE(bench->logic().isBusy());
    bench->logic().setWaitSliceMs(5);

    // A later run starts from the records and sessions this one left: straight into the watch
    // loop, which finds the card connected and sends it nothing but the slot's presence checks.
    bench->clearLogs();
    const int clears = bench->mainGui().clearCount();
    startWork();
    EXPECT_TRUE(waitForList([&](const CTWReaderCardList&) { return bench->mainGui().clearCount() >= clears + 2; }));
    stop();
    EXPECT_EQ(seen.activeReader, 1);
    EXPECT_EQ(bench->commands(1), (std::vector<std::string>{}));
}

TEST_F(CardWorkTest, WithoutReadersTheWorkWaitsThenSetsTheReadersUpAgain)
{
    bench->configurePcsc();
    bench->logic().setNoReaderWaitSlices(4);
    CardTraceRecorder trace;
    startWork(&trace);
    const auto traced = [&](const char* line) {
        return waitForList([&](const CTWReaderCardList&) { return trace.hasMessage(line, "[CTL]::runCardWork"); });
    };
    ASSERT_TRUE(traced("CWL_NO_READER_FOUND")) << trace.allText();
    EXPECT_TRUE(bench->logic().isBusy());
    EXPECT_EQ(seen.cards.count(), 0);

    // A reader that comes during the wait is set up by the next cycle, and its card published.
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    EXPECT_TRUE(waitForList([](const CTWReaderCardList& list) { return list.activeReader == 0; }));
    EXPECT_EQ(seen.cards.at(0)->signers.count(), 3);
    stop();
    EXPECT_FALSE(bench->logic().isBusy());
}

TEST_F(CardWorkTest, AnUnpluggedReaderLeavesTheListAndItsCardGivesWay)
{
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->addReader(orgaTestImage(OrgaCardKind::standard));
    bench->configurePcsc();
    startWork();
    ASSERT_TRUE(waitForList([](const CTWReaderCardList& list) { return list.activeReader == 0; }));

    bench->unplugReader(0);
    ASSERT_TRUE(waitForList([](const CTWReaderCardList& list) {
        return list.cards.count() == 1 && list.activeReader == 0 && list.cards.at(0)->signers.count() == 3;
    })) << seen.cards.count() << " " << seen.activeReader;
    EXPECT_TRUE(seen.cards.at(0)->readerName == CardTestLogicBench::readerNames[1]);
    stop();
}

TEST_F(CardWorkTest, ADestroyedFacadeLeavesTheServiceOfARunningWorkAlive)
{
    auto service = std::make_unique<CardTestLogicAccess>();
    service->create(bench->pcsc().path(), &families);
    CardTestLogic* const left = service->getLogic();
    left->setWaitSliceMs(5);
    std::thread running([&service] { service->runCardWork(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!left->isBusy() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(left->isBusy());

    // Shut-down while the work runs: the service stays alive under it, and its work is aborted
    // (nothing could reach it any more).
    service.reset();
    running.join();
    EXPECT_FALSE(left->isBusy());  // still alive, held until it is freed
    EXPECT_EQ(CardTestLogicAccess::freeFinishedAbandoned(), 0);
}

// A second create while the card work runs on the first service, with other threads asking the
// facade meanwhile: every call keeps the service it started with alive (AddressSanitizer sees
// any use of a freed one), the first work is aborted, and the new service serves the calls.
TEST_F(CardWorkTest, ASecondCreateRetiresARunningServiceWithoutFreeingItUnderItsCalls)
{
    CardTestLogicAccess service;
    service.create(bench->pcsc().path(), &families);
    CardTestLogic* const first = service.getLogic();
    first->setWaitSliceMs(5);
    std::atomic<bool> workEnded{false};
    std::thread running([&] {
        service.runCardWork();
        workEnded = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!first->isBusy() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(first->isBusy());

    std::atomic<bool> polling{true};
    std::atomic<int> polls{0};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 2; ++i)
        pollers.emplace_back([&] {
            CTWReaderCardList copy;
            int type = 0;
            unsigned sinceLogin = 0;
            unsigned sinceProgress = 0;
            bool connecting = false;
            while (polling) {
                (void)service.isBusy();
                (void)service.getStatus(type, sinceLogin, sinceProgress, connecting);
                (void)service.getReaderCardsIfChanged(copy);
                service.getTestResult(copy);
                ++polls;
            }
        });
    // The pollers are at work before the services change under them (on a loaded machine a
    // thread may start late).
    while (polls.load() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // Services that nobody works on are destroyed at once, under the pollers' calls.
    for (int i = 0; i < 5; ++i)
        service.create(bench->pcsc().path(), &families);
    const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!workEnded && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    polling = false;
    for (std::thread& poller : pollers)
        poller.join();
    EXPECT_TRUE(workEnded.load()) << "the retired service's work was not aborted";
    if (!workEnded)
        first->requestAbort();  // still alive: its work holds it
    running.join();
    EXPECT_GT(polls.load(), 0);
    // Freed by a later create once its work had returned, or now.
    EXPECT_EQ(CardTestLogicAccess::freeFinishedAbandoned(), 0);
    ASSERT_NE(service.getLogic(), nullptr);
    EXPECT_FALSE(service.isBusy());
}

// The display names of a signer's PINs come from the card profile.
TEST(SignerPinNames, ByCardProfile)
{
    struct Case {
        int cardId;
        int pinNumber;
        const char* pin;
        const char* transportPin;
        const char* puk;
    };
    const Case cases[] = {
        // The Orga profiles name the PIN by its reference, the local bit cleared.
        {0x1000001, 0x82, "PIN2 - specific", "PIN2 - specific", "PUK"},
        {0x1000003, 0x01, "PIN1 - BASIC", "PIN1 - BASIC", "PUK"},
        {0x7000043, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000050, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000052, 0x81, "Signature PIN", "Transport PIN", "Signature PUK"},
        {0x7000045, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        {0x700004C, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        {0x7000053, 0x81, "Card PIN", "Transport PIN", "Card PUK"},
        // Between and beyond the listed profiles nothing changes.
        {0x700004F, 0x81, "a", "b", "c"},
        {0x7000054, 0x81, "a", "b", "c"},
        {0x1000004, 0x81, "a", "b", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cardId);
        CardSignerKeyInfo signer;
        signer.cardId = c.cardId;
        signer.pinNumber = c.pinNumber;
        signer.pinName = "a";
        signer.transportPinName = "b";
        signer.pukName = "c";
        setSignerPinNames(signer);
        EXPECT_EQ(signer.pinName.getAnsiString(), c.pin);
        EXPECT_EQ(signer.transportPinName.getAnsiString(), c.transportPin);
        EXPECT_EQ(signer.pukName.getAnsiString(), c.puk);
    }
}


// A card whose PINs wait for their initialisation: the published signer carries the names of its
// profile and the PIN page's flags (a transport PIN is asked, a PIN is required).
TEST(CardSessionSigner, MulticardSignerCarriesProfileNamesAndInitFlags)
{
    ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN);
    CardTestLogicBench bench(nullptr);
    ASSERT_TRUE(bench.ready()) << bench.error();
    bench.addReader(cardosTestImage(CardosProfile::multicard20));
    bench.configurePcsc();
    std::thread worker([&] { bench.logic().runCardWork(); });
    CTWReaderCardList seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        bench.logic().getReaderCardsIfChanged(seen);
        if (seen.cards.count() > 0 && seen.cards.at(0)->signers.count() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bench.logic().requestAbort();
    worker.join();
    ASSERT_GT(seen.cards.count(), 0);
    ASSERT_GT(seen.cards.at(0)->signers.count(), 0);
    bool signature = false;
    for (int i = 0; i < seen.cards.at(0)->signers.count(); ++i) {
        const CardSignerKeyInfo& key = seen.cards.at(0)->signers.at(i)->keyInfo;
        SCOPED_TRACE(testing::Message() << std::hex << key.cardId);
        EXPECT_FALSE(key.noPinRequired);
        EXPECT_EQ(key.initNeedsCurrentPin, key.hasTransportPin);
        EXPECT_EQ(key.resetSetsNewPin, key.canResetPin);
        if (key.cardId != 0x07000046)
            continue;
        signature = true;
        EXPECT_FALSE(key.pinInitialised);
        EXPECT_TRUE(key.hasTransportPin);
        EXPECT_TRUE(key.initNeedsCurrentPin);
        EXPECT_EQ(key.pinName.getAnsiString(), "Signature PIN");
        EXPECT_EQ(key.transportPinName.getAnsiString(), "Transport PIN");
        EXPECT_EQ(key.pukName.getAnsiString(), "Signature PUK");
    }
    EXPECT_TRUE(signature);
}
