// CardGemplusCreatedMod: a Gemplus card object for a module that the card scan assembled; card
// id 0x84000000.
#pragma once

#include "cards/families/gemplus/CardGemplusModifyAble.h"

class CardGemplusCreatedMod : public CardGemplusModifyAble {
public:
    // A copy of the scanned module under the created card id.
    CardGemplusCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned);
    ~CardGemplusCreatedMod() override;

    // The scanned module's name.
    UniString getCardName() override;
};
