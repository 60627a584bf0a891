// A card object whose hardware send goes to the simulator's process-wide card in a slot,
// through the simulator's C interface: the send path of a card family without a slot handler.
#pragma once

#include "cards/model/AllCards.h"

class SimSlotCard : public AllCards {
public:
    explicit SimSlotCard(int slot) : slot(slot) {}

    // False when the simulator reports no answer (no card, not powered, pulled).
    bool sendBytesToCardHw(const ByteBuffer& command, ByteBuffer& response) override;

    // Number of sendBytesToCardHw calls.
    int sends = 0;

private:
    int slot;
};
