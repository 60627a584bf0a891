// CardStarcos32Post: a STARCOS 3.2 card object for one card type of the recognition
// (0x0C0000B3 to 0x0C0000B5), its module filled from the whole card-type entry: the key number
// (modifier) and the card variant (version).
#pragma once

#include "cards/families/starcos/Starcos32ModifyAble.h"

class CardStarcos32Post : public Starcos32ModifyAble {
public:
    CardStarcos32Post(HWSlotHandler* slotHandler, const CardTypeEntry& entry);
    ~CardStarcos32Post() override;
};
