/*
 * Turns the slot's basic subtype into card-type entries, one per module, with the subtype as their
 * version.
 */
#include "cards/families/micardo3/CardMicardo3XTestMod.h"

#include "foundation/threads/CwlThInvocation.h"

CardMicardo3XTestMod::CardMicardo3XTestMod(HWSlotHandler* slotHandler) : OrgaMicardo3XModifyAble(slotHandler) {}

DWORD CardMicardo3XTestMod::getCardId()
{
    return 0;
}

UniString CardMicardo3XTestMod::getCardName()
{
    return UniString("CardMicardo3XTestMod");
}

void CardMicardo3XTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardMicardo3XTestMod::getCardTypes");
    // Emptied before the check, so a refused card leaves no entries of an earlier one.
    types.clear();
    DWORD subtype = 0;
    if (!basicSubtype(subtype) || (subtype != 1 && subtype != 2))
        return;
    for (DWORD id : {dsCardId, authCardId, keCardId})
        types.push_back(CardTypeEntry{id, 0, static_cast<int>(subtype)});
}
