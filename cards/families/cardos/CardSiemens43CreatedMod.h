// CardSiemens43CreatedMod: a CardOS 4.3 card object for a module that a card scan assembled (for
// instance from the card's PKCS#15 structure); card id 0x87000000.
#pragma once

#include "cards/families/cardos/Siemens43ModifyAble.h"

class CardSiemens43CreatedMod : public Siemens43ModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardSiemens43CreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardSiemens43CreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
