// CardGemplusTestMod: the recognition probe of the Gemplus family. The family has one card type,
// which the probe lists without asking the card.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/gemplus/CardGemplusModifyAble.h"

class CardGemplusTestMod : public CardGemplusModifyAble {
public:
    explicit CardGemplusTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardGemplusTestMod".
    UniString getCardName() override;

    // 0x04000039 (the list is emptied first); nothing is sent.
    void getCardTypes(CardTypeList& types);
};
