// CardStarcosCreatedMod: a STARCOS 2 card object for a module that the card scan assembled;
// card id 0x83000000.
#pragma once

#include "cards/families/starcos/CardStarcosModifyAble.h"

class CardStarcosCreatedMod : public CardStarcosModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardStarcosCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardStarcosCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
