/*
 * Sets up a card object by applying one card id's profile.
 */
#include "cards/families/tcos/CardPostStd.h"

CardPostStd::CardPostStd(HWSlotHandler* slotHandler, DWORD cardId) : CardTelesecModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardPostStd::~CardPostStd() = default;
