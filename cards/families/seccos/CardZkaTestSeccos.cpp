/*
 * Both constructors end in applyProfile, the one taking only an id by delegating with version 0,
 * so every object gets its profile.
 */
#include "cards/families/seccos/CardZkaTestSeccos.h"

CardZkaTestSeccos::CardZkaTestSeccos(HWSlotHandler* slotHandler, DWORD cardId)
    : CardZkaTestSeccos(slotHandler, CardTypeEntry{cardId, -1, 0})
{
}

CardZkaTestSeccos::CardZkaTestSeccos(HWSlotHandler* slotHandler, const CardTypeEntry& entry)
    : CardSeccosModifyAble(slotHandler)
{
    applyProfile(entry);
}

CardZkaTestSeccos::~CardZkaTestSeccos() = default;
