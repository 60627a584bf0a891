// CardTelesecCreatedMod: a TCOS 2 card object for a module that the card defines itself
// (findMods); card id 0x82000000.
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardTelesecCreatedMod : public CardTelesecModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardTelesecCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardTelesecCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
