/*
 * Builds an ACOS card object from nothing but its card id.
 */
#include "cards/families/acos/CardACosX.h"

CardACosX::CardACosX(HWSlotHandler* slotHandler, DWORD cardId) : ACosXModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardACosX::~CardACosX() = default;
