// CardSeccosCreatedMod: a SECCOS card object for a module that the card scan assembled; card id
// 0x86000000.
#pragma once

#include "cards/families/seccos/CardSeccosModifyAble.h"

class CardSeccosCreatedMod : public CardSeccosModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardSeccosCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardSeccosCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
