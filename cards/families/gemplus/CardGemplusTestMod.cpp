/*
 * Reports the family's single card type under the id constant of CardGemplusTkarvo, so probe and
 * card class cannot disagree; its own id is 0.
 */
#include "cards/families/gemplus/CardGemplusTestMod.h"

#include "cards/families/gemplus/CardGemplusTkarvo.h"

CardGemplusTestMod::CardGemplusTestMod(HWSlotHandler* slotHandler) : CardGemplusModifyAble(slotHandler) {}

DWORD CardGemplusTestMod::getCardId()
{
    return 0;
}

UniString CardGemplusTestMod::getCardName()
{
    return UniString("CardGemplusTestMod");
}

void CardGemplusTestMod::getCardTypes(CardTypeList& types)
{
    types.clear();
    types.push_back(CardTypeEntry{CardGemplusTkarvo::cardId, -1, 0});
}
