// CardStarcos3XPost: a STARCOS 3.x card object for one card type of the recognition
// (0x0B0000B0 to 0x0B0000B2), its module filled from the whole card-type entry: the key number
// (modifier) and the card variant (version).
#pragma once

#include "cards/families/starcos/Starcos3XModifyAble.h"

class CardStarcos3XPost : public Starcos3XModifyAble {
public:
    CardStarcos3XPost(HWSlotHandler* slotHandler, const CardTypeEntry& entry);
    ~CardStarcos3XPost() override;
};
