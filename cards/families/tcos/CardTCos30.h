// CardTCos30: the card class of every TCOS 3.0 module (card ids 0x09000010 to 0x09000013,
// 0x09000017 to 0x0900001F and 0x09000023 to 0x09000025): the family base with the module of
// its card id.
#pragma once

#include "cards/families/tcos/CardTCos30ModifyAble.h"

class CardTCos30 : public CardTCos30ModifyAble {
public:
    CardTCos30(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardTCos30() override;
};
