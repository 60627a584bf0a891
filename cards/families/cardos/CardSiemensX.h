// CardSiemensX: the card profile of every CardOS 4.3 module of the module table (card ids
// 0x07000040 to 0x0700004E, 0x07000050 to 0x07000054, 0x07000060 to 0x07000064, 0x07000080 to
// 0x07000082, 0x07000091 to 0x07000094); one object per card id.
#pragma once

#include "cards/families/cardos/Siemens43ModifyAble.h"

class CardSiemensX : public Siemens43ModifyAble {
public:
    CardSiemensX(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardSiemensX() override;
};
