/*
 * Sets up a Spanish eID object for the card id given.
 */
#include "cards/families/eid/EidSpain.h"

EidSpain::EidSpain(HWSlotHandler* slotHandler, DWORD cardId) : EidSpainModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

EidSpain::~EidSpain() = default;
