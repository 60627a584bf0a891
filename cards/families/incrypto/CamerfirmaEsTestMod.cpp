/*
 * Names the family's one signature module as a card type, using the id constant inherited from the
 * base class; its own id is 0.
 */
#include "cards/families/incrypto/CamerfirmaEsTestMod.h"

CamerfirmaEsTestMod::CamerfirmaEsTestMod(HWSlotHandler* slotHandler) : IncryptoXModifyAble(slotHandler) {}

DWORD CamerfirmaEsTestMod::getCardId()
{
    return 0;
}

UniString CamerfirmaEsTestMod::getCardName()
{
    return UniString("CamerfirmaEsTestMod");
}

void CamerfirmaEsTestMod::getCardTypes(CardTypeList& types)
{
    types.clear();
    types.push_back(CardTypeEntry{signatureCardId, -1, 0});
}
