// The card service behind its facade over simulated cards: the fake PC/SC library with up to two
// readers (simulator slots 0 and 1), a CardTestLogic loading that library, the reader
// configuration holding the PC/SC entry, and the protocol and text-window output recorded.
//
//     FamilyRegistry families;
//     registerServiceTestFamilies(families);
//     CardTestLogicBench bench(&families);
//     bench.addReader(orgaTestImage(OrgaCardKind::standard));
//     bench.logic().runCardTest();
//     EXPECT_EQ(bench.protocol(), (Lines{...}));
//
// One bench at a time (the fake library and the simulator cards are one per process).
#pragma once

#include "cardservice/CardTestLogic.h"
#include "cardservice/MainGuiOutput.h"
#include "sim/card/CardImage.h"
#include "sim/fakepcsc/FakePcscLibrary.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

// Records what the card service hands to the main window; any thread may write.
class RecordingMainGui : public MainGuiOutputIfc {
public:
    void addProtokollText(const char* text) override;
    void addProtokollLine(const char* text) override;
    void clearProtokoll() override;
    void addTextDrawLines(const char* text) override;

    Lines lines();
    int clearCount();

private:
    std::mutex mutex;
    Lines protocol;
    int clears = 0;
};

class CardTestLogicBench {
public:
    static constexpr const char* readerNames[2] = {"Palvorin Reader A", "Palvorin Reader B"};

    // families: null for the real family table. Installs the recorder as the main window.
    explicit CardTestLogicBench(const FamilyRegistry* families);
    ~CardTestLogicBench();
    CardTestLogicBench(const CardTestLogicBench&) = delete;
    CardTestLogicBench& operator=(const CardTestLogicBench&) = delete;

    bool ready() const { return failure.empty(); }
    const std::string& error() const { return failure; }

    // The next PC/SC reader (at most two) with the card of the image, or empty.
    void addReader(const sim::CardImage& image);
    void addEmptyReader();
    // The reader configuration: the PC/SC entry.
    void configurePcsc();

    CardTestLogic& logic() { return *cardLogic; }
    FakePcscLibrary& pcsc() { return *fakePcsc; }
    // The protocol lines since the last clear of the protocol control.
    Lines protocol() { return output.lines(); }
    RecordingMainGui& mainGui() { return output; }

    // The catalog text of a protocol key.
    std::string text(const char* key) { return cardLogic->keyText(key); }

    // The command log of the card in reader i since the last clearLog.
    std::vector<std::string> commands(int reader) const;
    void clearLogs();
    void pullCard(int reader);
    void insertCard(int reader);
    // Pulls the card and puts it back at once, as the PC/SC service sees it: connections made
    // before answer "card removed" from then on.
    void reinsertCard(int reader);
    void unplugReader(int reader);

private:
    std::string failure;
    RecordingMainGui output;
    MainGuiOutputIfc* previousOutput = nullptr;
    std::unique_ptr<FakePcscLibrary> fakePcsc;
    std::unique_ptr<CardTestLogic> cardLogic;
    std::vector<int> readers;
};
