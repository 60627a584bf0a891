// CardStarcos3XCreatedMod: a STARCOS 3.x card object for a module that the card scan assembled;
// card id 0x8B000000.
#pragma once

#include "cards/families/starcos/Starcos3XModifyAble.h"

class CardStarcos3XCreatedMod : public Starcos3XModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardStarcos3XCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardStarcos3XCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
