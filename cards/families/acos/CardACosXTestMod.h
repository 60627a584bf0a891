// CardACosXTestMod: the recognition probe of the ACOS family. It sends what a card object of
// the family sends.
#pragma once

#include "cards/families/acos/ACosXModifyAble.h"
#include "cards/families/common/FamilyRegistry.h"

class CardACosXTestMod : public ACosXModifyAble {
public:
    explicit CardACosXTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardACosXTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first): 0x0A0000A0 and
    // 0x0A0000A1 when the card has both applications with their certificate files and, in the
    // second one, EF D0 01; nothing at the first of these that cannot be selected.
    void getCardTypes(CardTypeList& types);
};
