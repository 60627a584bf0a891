/*
 * Loads the profile for the fixed cardId during construction, through applyProfile.
 */
#include "cards/families/gemplus/CardGemplusTkarvo.h"

CardGemplusTkarvo::CardGemplusTkarvo(HWSlotHandler* slotHandler) : CardGemplusModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardGemplusTkarvo::~CardGemplusTkarvo() = default;
