// CardOrgaCreatedMod: an Orga Micardo 2.1 card object for a module that the card scan
// assembled; card id 0x81000000.
#pragma once

#include "cards/families/orga/CardOrgaModifyAble.h"

class CardOrgaCreatedMod : public CardOrgaModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardOrgaCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardOrgaCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
