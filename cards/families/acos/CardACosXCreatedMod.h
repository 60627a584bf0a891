// CardACosXCreatedMod: an ACOS card object for a module that the card scan assembled; card id
// 0x8A000000.
#pragma once

#include "cards/families/acos/ACosXModifyAble.h"

class CardACosXCreatedMod : public ACosXModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardACosXCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardACosXCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
