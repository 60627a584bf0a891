// ECardAtG2: the card profile of the Austrian e-card G2, card ids 0x0E0000D0 (signature) and
// 0x0E0000D1 (authentication), the module from the family's table.
#pragma once

#include "cards/families/ecard/ECardAtG2ModifyAble.h"

class ECardAtG2 : public ECardAtG2ModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    ECardAtG2(HWSlotHandler* slotHandler, DWORD cardId);
    ~ECardAtG2() override;
};
