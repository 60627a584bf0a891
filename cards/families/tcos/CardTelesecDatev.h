// CardTelesecDatev: the card profile of the TCOS 2 Datev application (DF name, the ASCII text
// "D27600007702"), one object per card id 0x02000021 (authentication) and 0x02000022 (key
// exchange, which deciphers but does not sign).
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardTelesecDatev : public CardTelesecModifyAble {
public:
    CardTelesecDatev(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardTelesecDatev() override;
};
