// CardZkaTestSeccos: the card profile of the SECCOS ZKA test card, one object per card id
// 0x0600003C (DS), 0x0600003D (AUTH) and 0x0600003E (KE).
#pragma once

#include "cards/families/seccos/CardSeccosModifyAble.h"

class CardZkaTestSeccos : public CardSeccosModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    CardZkaTestSeccos(HWSlotHandler* slotHandler, DWORD cardId);
    // The whole card-type entry; its version chooses the hash algorithms of a signature
    // (recognition always gives 0; cards of version 1 and 2 are built so in tests).
    CardZkaTestSeccos(HWSlotHandler* slotHandler, const CardTypeEntry& entry);
    ~CardZkaTestSeccos() override;
};
