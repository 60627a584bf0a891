/*
 * Recognises an ACOS card by selecting the files that its two profiles need. Each setToMod call
 * overwrites the probe's own mod, which the selections after it rely on; the types are reported
 * together or not at all.
 */
#include "cards/families/acos/CardACosXTestMod.h"

#include "foundation/threads/CwlThInvocation.h"

CardACosXTestMod::CardACosXTestMod(HWSlotHandler* slotHandler) : ACosXModifyAble(slotHandler) {}

DWORD CardACosXTestMod::getCardId()
{
    return 0;
}

UniString CardACosXTestMod::getCardName()
{
    return UniString("CardACosXTestMod");
}

void CardACosXTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardACosXTestMod::getCardTypes");
    types.clear();
    // The probe's own module for each type in turn (setToMod's result does not count).
    for (DWORD id : {dsCardId, authCardId}) {
        setToMod(&mod, CardTypeEntry{id, -1, 0});
        if (!selectSigDirectory() || !selectFile(mod.efSignCert))
            return;
    }
    // Looked up in the AUTH application, which the loop selected last.
    if (!selectFile({0xD0, 0x01}))
        return;
    types.push_back(CardTypeEntry{dsCardId, -1, 0});
    types.push_back(CardTypeEntry{authCardId, -1, 0});
}
