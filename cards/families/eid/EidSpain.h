// EidSpain: the card profile of the Spanish eID, card id 0x0D0000C0 (the module from the
// family's table).
#pragma once

#include "cards/families/eid/EidSpainModifyAble.h"

class EidSpain : public EidSpainModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    EidSpain(HWSlotHandler* slotHandler, DWORD cardId);
    ~EidSpain() override;
};
