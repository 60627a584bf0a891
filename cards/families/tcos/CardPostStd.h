// CardPostStd: the card profile of the TCOS 2 Post cards (DF 80 00 under the MF, no DF 01):
// card ids 0x02000030 (signature, D2 76 00 00 66 01), 0x02000031 and 0x02000032 (the
// applications named DF 03 and DF 02).
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardPostStd : public CardTelesecModifyAble {
public:
    CardPostStd(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardPostStd() override;
};
