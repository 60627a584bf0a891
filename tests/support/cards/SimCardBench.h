// A simulated card in a reader of the fake PC/SC library, behind a HWSlotHandler, with an
// IsoTestCard on the reader's slot: the road of a card family's APDUs (card object → slot
// handler → PC/SC slot → PcScControll → the PC/SC library → the card), with the simulator's
// command log and malicious answers at its end.
//
//     SimCardBench bench(sim::genericTestImage(sim::Protocol::T0));
//     ASSERT_TRUE(bench.ready()) << bench.error();
//     bench.card().selectFile({0x2F, 0xE4});
//     EXPECT_EQ(bench.commands(), (std::vector<std::string>{"00 A4 02 0C 02 2F E4"}));
//     bench.addFault("header=00B0 sw=6B00");                 // malicious answers (sim::Fault)
//
// The bench holds the fake PC/SC library, which is one per process: one bench at a time. The
// card object starts with the image's protocol (T=0 or T=1); setProtocol changes it.
#pragma once

#include "sim/card/CardImage.h"
#include "support/cards/IsoTestCard.h"

#include <memory>
#include <string>
#include <vector>

class FakePcscLibrary;
class HWSlotHandler;

namespace sim {
class Card;
}

class SimCardBench {
public:
    // The name of the bench's reader.
    static constexpr const char* readerName = "Palvorin Bench Reader";

    explicit SimCardBench(const sim::CardImage& image, int simSlot = 0);
    ~SimCardBench();
    SimCardBench(const SimCardBench&) = delete;
    SimCardBench& operator=(const SimCardBench&) = delete;

    // False (with error()) when the card or its reader could not be set up.
    bool ready() const { return failure.empty(); }
    const std::string& error() const { return failure; }

    IsoTestCard& card() { return *cardObject; }
    HWSlotHandler& handler() { return *slotHandler; }
    FakePcscLibrary& pcsc() { return *fake; }
    int slotId() const { return id; }
    sim::Card& simCard();

    // The commands the card received since the last clearLog, as "00 A4 00 0C 02 3F 00".
    std::vector<std::string> commands() const;
    // The answers the card gave, in the same order and form.
    std::vector<std::string> answers() const;
    void clearLog();
    // A malicious answer in sim::Fault's text form; false for a text it does not take.
    bool addFault(const std::string& spec);
    void clearFaults();

private:
    int simSlot;
    std::string failure;
    std::unique_ptr<FakePcscLibrary> fake;
    std::unique_ptr<HWSlotHandler> slotHandler;
    int id = 0;
    std::unique_ptr<IsoTestCard> cardObject;
};

// The card the ISO-layer tests and the card-answer seeds use: MF; DF01 named D2 76 00 00 66 01
// with EF 5015 (300 bytes, byte i is i mod 256), EF C000 (two DER objects: 30 82 01 2C and 300
// content bytes, then 30 03 02 01 05), linear fixed records 5016 (two of 16 bytes: 01…, 02…),
// PIN 81 "135791" (min 6, max 8) reset by PUK 82 "24680246".
sim::CardImage isoTestImage(sim::Protocol protocol);

// The commands of a READ BINARY of n bytes from offset 0 (or another offset) in the ISO layer's
// pieces of 120: "00 B0 00 00 78", "00 B0 00 78 78", ….
std::vector<std::string> readPieces(int n, int offset = 0);

// The records of isoTestImage's PIN 81 (lengths 6 to 8) and of its PUK 82 (8 digits, with the
// given reset mode), ASCII without padding.
CardModPin isoTestPin();
CardModResetPin isoTestPuk(int resetMode = 0);
