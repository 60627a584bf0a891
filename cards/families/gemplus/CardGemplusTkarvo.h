// CardGemplusTkarvo: the T-KARVO signature card on Gemplus, card id 0x04000039, whatever id the
// card service asks for (the family has this one module).
#pragma once

#include "cards/families/gemplus/CardGemplusModifyAble.h"

class CardGemplusTkarvo : public CardGemplusModifyAble {
public:
    // The card-type entry {0x04000039, -1, 0} and its module.
    explicit CardGemplusTkarvo(HWSlotHandler* slotHandler);
    ~CardGemplusTkarvo() override;

    static constexpr DWORD cardId = 0x04000039;
};
