/*
 * Binds each object to one module; the second constructor argument stays unnamed because the class
 * constant replaces it.
 */
#include "cards/families/setcos/CardSetecTkarvo.h"

CardSetecTkarvo::CardSetecTkarvo(HWSlotHandler* slotHandler, DWORD) : CardSetcosModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardSetecTkarvo::~CardSetecTkarvo() = default;
