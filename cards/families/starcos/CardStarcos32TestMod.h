// CardStarcos32TestMod: the recognition probe of the STARCOS 3.2 family. It finds the card's
// variant (getCardVersion) and lists the modules whose certificate file is there.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/starcos/Starcos32ModifyAble.h"

class CardStarcos32TestMod : public Starcos32ModifyAble {
public:
    explicit CardStarcos32TestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardStarcos32TestMod".
    UniString getCardName() override;

    // The variant: the pattern in the value of 9F 68 in the answer to GET DATA DF 20 (01 00 03
    // 04: 1, 05: 2, 03: 3), unless the security evaluation counter of the signature application
    // reads: 0 gives 1 (MCard), 1 to 99 gives 3 (Card), 100 and more 2 (MCard 100). False and 0
    // when the command fails, 9F 68 is missing or holds no pattern.
    bool getCardVersion(int& version);
    // The list is emptied; with a known variant {id, 0, version} for each of 0x0C0000B3 to
    // 0x0C0000B5 whose certificate file of key 0 starts with 30.
    void getCardTypes(CardTypeList& types);
};
