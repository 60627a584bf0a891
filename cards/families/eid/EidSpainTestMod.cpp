/*
 * Answers what can be known without the card: the probe's own id and name, and a type list holding
 * exactly one entry.
 */
#include "cards/families/eid/EidSpainTestMod.h"

EidSpainTestMod::EidSpainTestMod(HWSlotHandler* slotHandler) : EidSpainModifyAble(slotHandler) {}

DWORD EidSpainTestMod::getCardId()
{
    return 0;
}

UniString EidSpainTestMod::getCardName()
{
    return UniString("EidSpainTestMod");
}

void EidSpainTestMod::getCardTypes(CardTypeList& types)
{
    types.clear();
    types.push_back(CardTypeEntry{signatureCardId, -1, 0});
}
