// CardStarcos3XTestMod: the recognition probe of the STARCOS 3.x family. It finds the card's
// variant (getCardVersion) and lists the modules whose certificate file is there.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/starcos/Starcos3XModifyAble.h"

class CardStarcos3XTestMod : public Starcos3XModifyAble {
public:
    explicit CardStarcos3XTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardStarcos3XTestMod".
    UniString getCardName() override;

    // The variant in the answer to GET DATA DF 20: the first of the three 12-byte patterns found
    // anywhere in it gives 1 (MCard), 2 (MCard 100) or 3 (Card). False and 0 when the command
    // fails or no pattern is there.
    bool getCardVersion(int& version);
    // The list is emptied; with a known variant {id, 0, version} for each of 0x0B0000B0 to
    // 0x0B0000B2 whose certificate file of key 0 starts with 30.
    void getCardTypes(CardTypeList& types);
};
