/*
 * Answers recognition with a fixed list of two entries, whatever card is in the slot, and discards
 * anything the caller's list held before.
 */
#include "cards/families/seccos/CardSeccosTestMod.h"

CardSeccosTestMod::CardSeccosTestMod(HWSlotHandler* slotHandler) : CardSeccosModifyAble(slotHandler) {}

DWORD CardSeccosTestMod::getCardId()
{
    return 0;
}

UniString CardSeccosTestMod::getCardName()
{
    return UniString("CardSeccosTestMod");
}

void CardSeccosTestMod::getCardTypes(CardTypeList& types)
{
    types.clear();
    types.push_back(CardTypeEntry{0x0600003C, -1, 0});
    types.push_back(CardTypeEntry{0x0600003D, -1, 0});
}
