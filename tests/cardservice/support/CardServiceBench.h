// A simulated card in one reader behind a SignEnvironmentHandler: the fake PC/SC library (or the
// CT-API test library) with one reader holding the card of simulator slot 0, the handler's own
// slot handler with a slot for it, nothing connected yet.
//
//     FamilyRegistry families;
//     registerServiceTestFamilies(families);
//     CardServiceBench bench(orgaTestImage(OrgaCardKind::standard), &families);
//     ASSERT_TRUE(bench.ready()) << bench.error();
//     bench.handler().proofSEs(bench.slotId());
//     EXPECT_EQ(bench.commands(), (Commands{...}));
//
// One bench at a time (the fake libraries and the simulator cards are one per process).
#pragma once

#include "cardservice/SignEnvironmentHandler.h"
#include "sim/card/CardImage.h"
#include "sim/fakepcsc/FakePcscLibrary.h"
#include "support/ctapi/CtApiTestLibrary.h"

#include <memory>
#include <string>
#include <vector>

class FamilyRegistry;

namespace sim {
class Card;
}

using Commands = std::vector<std::string>;

class CardServiceBench {
public:
    enum class Reader { pcsc, ctapi };
    static constexpr const char* readerName = "Palvorin Service Reader";
    // The CT-API reader's port.
    static constexpr int ctApiPort = 1;

    // families: null for the real family table.
    explicit CardServiceBench(const sim::CardImage& image, const FamilyRegistry* families = nullptr,
                              Reader reader = Reader::pcsc);
    ~CardServiceBench();
    CardServiceBench(const CardServiceBench&) = delete;
    CardServiceBench& operator=(const CardServiceBench&) = delete;

    bool ready() const { return failure.empty(); }
    const std::string& error() const { return failure; }

    SignEnvironmentHandler& handler() { return *seHandler; }
    HWSlotHandler& slots() { return seHandler->getSlots(); }
    FakePcscLibrary& pcsc() { return *fakePcsc; }
    CtApiTestLibrary& ctapi() { return *ctApi; }
    int slotId() const { return id; }
    sim::Card& simCard();

    // The PC/SC reader offers VERIFY_PIN_DIRECT and MODIFY_PIN_DIRECT (the slot learns them at
    // its next connection).
    void addPcscKeypad();
    // The reader's next answer to the direct verify / modify feature.
    void queuePcscVerifyAnswer(const std::string& hex);
    // With rv (a PC/SC code) the control call fails.
    void queuePcscModifyAnswer(const std::string& hex, unsigned long rv = 0);

    // The card's command log since the last clearLog.
    Commands commands() const;
    void clearLog();
    // Pulls the card out of the reader, and puts it back.
    void pullCard();
    void insertCard();
    // PC/SC: pulls the card and puts it back at once, as the PC/SC service sees it
    // (connections made before answer "card removed" from then on).
    void reinsertCard();

    static constexpr DWORD verifyDirectCode = 0x42330006;
    static constexpr DWORD modifyDirectCode = 0x42330007;

private:
    std::string failure;
    std::unique_ptr<FakePcscLibrary> fakePcsc;
    std::unique_ptr<CtApiTestLibrary> ctApi;
    std::unique_ptr<SignEnvironmentHandler> seHandler;
    int reader = 0;
    int id = 0;
};
