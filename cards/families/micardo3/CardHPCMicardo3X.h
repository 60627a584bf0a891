// CardHPCMicardo3X: the card profile of the Micardo 3 health-professional cards, one object per
// card type 0x08000070 to 0x08000072. It is built from the card-type entry the recognition
// found: its version, the basic-card subtype of the card, chooses the PIN reference of the
// eSign modules.
#pragma once

#include "cards/families/micardo3/OrgaMicardo3XModifyAble.h"

class CardHPCMicardo3X : public OrgaMicardo3XModifyAble {
public:
    // The card-type entry and the module of the family's table (an id the family does not list
    // leaves the module unusable).
    CardHPCMicardo3X(HWSlotHandler* slotHandler, const CardTypeEntry& entry);
    ~CardHPCMicardo3X() override;
};
