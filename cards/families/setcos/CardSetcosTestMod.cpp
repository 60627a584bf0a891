/*
 * Gives the probe's fixed answers; clearing the list also drops entries the caller left in it.
 */
#include "cards/families/setcos/CardSetcosTestMod.h"

CardSetcosTestMod::CardSetcosTestMod(HWSlotHandler* slotHandler) : CardSetcosModifyAble(slotHandler) {}

DWORD CardSetcosTestMod::getCardId()
{
    return 0;
}

UniString CardSetcosTestMod::getCardName()
{
    return UniString("CardSetcosTestMod");
}

void CardSetcosTestMod::getCardTypes(CardTypeList& types)
{
    types.clear();
}
