// CardSetcosTestMod: the recognition probe of the SETCOS family. A SETCOS card gets no card types
// from it: the list stays empty without a command.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/setcos/CardSetcosModifyAble.h"

class CardSetcosTestMod : public CardSetcosModifyAble {
public:
    explicit CardSetcosTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardSetcosTestMod".
    UniString getCardName() override;

    // Empties the list; nothing is sent.
    void getCardTypes(CardTypeList& types);
};
