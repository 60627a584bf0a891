/*
 * Recognises the STARCOS 2 profile of the card in the slot: getCardTypes selects the S-Trust and
 * then the StarCert application by name, and the first select that succeeds decides which card ids
 * go into the list.
 */
#include "cards/families/starcos/CardStarcosTestMod.h"

#include "foundation/threads/CwlThInvocation.h"

CardStarcosTestMod::CardStarcosTestMod(HWSlotHandler* slotHandler) : CardStarcosModifyAble(slotHandler) {}

DWORD CardStarcosTestMod::getCardId()
{
    return 0;
}

UniString CardStarcosTestMod::getCardName()
{
    return UniString("CardStarcosTestMod");
}

void CardStarcosTestMod::getCardTypes(CardTypeList& types)
{
    CwlThInvocation inv("CardStarcosTestMod::getCardTypes");
    types.clear();
    // A card that accepts both names is listed as S-Trust, because the second select is then not
    // tried.
    if (selectDirectoryAb(ByteBuffer(sTrustApplication, sizeof sTrustApplication))) {
        traceMessage(&inv, "S-Trust");
        for (DWORD id : {0x03000036u, 0x03000037u})
            types.push_back(CardTypeEntry{id, -1, 0});
    } else if (selectDirectoryAb(ByteBuffer(starCertApplication, sizeof starCertApplication))) {
        traceMessage(&inv, "Star-Cert");
        for (DWORD id : {0x03000033u, 0x03000034u, 0x03000035u})
            types.push_back(CardTypeEntry{id, -1, 0});
    } else {
        traceMessage(&inv, "card not supported");
    }
}
