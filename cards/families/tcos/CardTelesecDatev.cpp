/*
 * Applies the profile of the given card id once, while the object is constructed.
 */
#include "cards/families/tcos/CardTelesecDatev.h"

CardTelesecDatev::CardTelesecDatev(HWSlotHandler* slotHandler, DWORD cardId) : CardTelesecModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardTelesecDatev::~CardTelesecDatev() = default;
