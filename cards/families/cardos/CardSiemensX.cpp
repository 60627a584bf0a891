/*
 * Turns a card id into a CardOS 4.3 card object.
 */
#include "cards/families/cardos/CardSiemensX.h"

CardSiemensX::CardSiemensX(HWSlotHandler* slotHandler, DWORD cardId) : Siemens43ModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardSiemensX::~CardSiemensX() = default;
