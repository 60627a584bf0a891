// CardACosX: the card profile of the ACOS cards, one object per card id 0x0A0000A0 to
// 0x0A0000A2 (the module from the family's table; 0x0A0000A2 has none).
#pragma once

#include "cards/families/acos/ACosXModifyAble.h"

class CardACosX : public ACosXModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    CardACosX(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardACosX() override;
};
