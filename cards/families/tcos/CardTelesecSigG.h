// CardTelesecSigG: the card profile of the TCOS 2 SigG application (D2 76 00 00 66 01), one
// object per card id 0x02000010 to 0x02000013 (the module from the family's table).
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardTelesecSigG : public CardTelesecModifyAble {
public:
    CardTelesecSigG(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardTelesecSigG() override;

    // Once per connection, for the second and third certificate (0x02000011, 0x02000012): the
    // certificate file must be there, not empty and not beginning FF, else false (the card is
    // then not marked initialised). Then the family's initCard.
    bool initCard() override;
};
