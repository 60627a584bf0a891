// CardStarCert: the StarCert profiles of the STARCOS 2 cards, one object per card id 0x03000033
// (DS), 0x03000034 (AUTH) and 0x03000035 (KE), in the application D2 76 00 00 66 01. The card
// keeps the state of its PIN in EF EF 10 of that application: record 1 reads 00 00 00 01 until
// the PIN has been set for the first time.
#pragma once

#include "cards/families/starcos/CardStarcosModifyAble.h"

class CardStarCert : public CardStarcosModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table.
    CardStarCert(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardStarCert() override;

    // Record 1 of EF EF 10 in the signature directory: 00 00 00 01 sets mustInit and answers
    // true, 00 00 00 00 answers false (both report 0x1000); anything else, or a command that
    // fails, answers false with 0x800000.
    bool mustPinInitialize(bool& mustInit) override;
    // 80 30 80 00 06 C1 04 00 00 00 01: 0x1000 and true on 90 00, else 0x800000.
    bool setPinInitialize() override;
};
