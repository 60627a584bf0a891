// Test bench of TCOS 3.0 secure messaging: the program's session (TCOS30SessionKey, smOn set)
// over a card object that sends to the simulator's process-wide card in slot 0, and the
// simulator's own card side (sim::CwaSecureMessaging) on that card, both started with the
// keys and counter of SmTestKeys.h.
//
// The card (smTestImage): DF01 named D2 76 00 00 66 01 with EF 5015 (SFI 1, 300 bytes 00 01 …,
// free to read and update), PIN 81 "123456", the 1024-bit signature key 84 after PIN 81, and
// on request the 2048-bit decipher key 85 (its generation takes a moment).
#pragma once

#include "cards/families/tcos/TCOS30SessionKey.h"
#include "sim/card/Card.h"
#include "sim/card/CardImage.h"
#include "sim/card/CwaSecureMessaging.h"
#include "support/SimSlotCard.h"

#include <memory>
#include <string>
#include <vector>

namespace smtest {

constexpr int slot = 0;

sim::CardImage smTestImage(bool withDecipherKey);

ByteBuffer toBuffer(const sim::Bytes& bytes);
sim::Bytes toBytes(const ByteBuffer& bytes);

class SmBench {
public:
    // Loads and powers the card with an empty log; throws std::runtime_error when the
    // simulator refuses.
    explicit SmBench(bool withDecipherKey = false);

    // Both sides back to the keys and starting counter.
    void restart();
    sim::Card& simCard();
    std::vector<sim::LogEntry> log();

    SimSlotCard card{slot};
    TCOS30SessionKey session{nullptr, &card, nullptr};
    std::shared_ptr<sim::CwaSecureMessaging> cardSide;
};

} // namespace smtest
