// CardSetecTkarvo: the card profile of the SETCOS T-KARVO signature card. Whatever card id it is
// given, it registers its one module, 0x0500003A.
#pragma once

#include "cards/families/setcos/CardSetcosModifyAble.h"

class CardSetecTkarvo : public CardSetcosModifyAble {
public:
    static constexpr DWORD cardId = 0x0500003A;

    // The card-type entry {0x0500003A, -1, 0} and its module (the given id is not used).
    CardSetecTkarvo(HWSlotHandler* slotHandler, DWORD ignoredCardId);
    ~CardSetecTkarvo() override;
};
