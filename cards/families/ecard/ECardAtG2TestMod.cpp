/*
 * Recognises e-card modules by testing both card ids with the card code it inherits, so one card
 * can yield two entries.
 */
#include "cards/families/ecard/ECardAtG2TestMod.h"

#include "foundation/threads/CwlThInvocation.h"

ECardAtG2TestMod::ECardAtG2TestMod(HWSlotHandler* slotHandler) : ECardAtG2ModifyAble(slotHandler) {}

DWORD ECardAtG2TestMod::getCardId()
{
    return 0;
}

UniString ECardAtG2TestMod::getCardName()
{
    return UniString("ECardAtG2TestMod");
}

void ECardAtG2TestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("ECardAtG2TestMod::getCardTypes");
    types.clear();
    // The signature module is tested first and so leads the list when both are present.
    for (DWORD id : {signatureCardId, authenticationCardId})
        if (isModulePresent(id, 0, true))
            types.push_back(CardTypeEntry{id, -1, 0});
}
