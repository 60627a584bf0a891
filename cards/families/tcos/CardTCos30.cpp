/*
 * The constructor loads the family base with one card id's module through applyProfile.
 */
#include "cards/families/tcos/CardTCos30.h"

CardTCos30::CardTCos30(HWSlotHandler* slotHandler, DWORD cardId) : CardTCos30ModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardTCos30::~CardTCos30() = default;
