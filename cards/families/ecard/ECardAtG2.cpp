/*
 * Sets up an e-card object for the one card id given.
 */
#include "cards/families/ecard/ECardAtG2.h"

ECardAtG2::ECardAtG2(HWSlotHandler* slotHandler, DWORD cardId) : ECardAtG2ModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

ECardAtG2::~ECardAtG2() = default;
