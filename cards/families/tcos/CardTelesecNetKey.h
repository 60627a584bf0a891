// CardTelesecNetKey: the card profile of the TCOS 2 NetKey application (D2 76 00 00 03 01 02)
// and of the HessenPKI modules, one object per card id 0x02000014 to 0x0200001F and
// 0x02000023 to 0x02000025 (the module from the family's table).
#pragma once

#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardTelesecNetKey : public CardTelesecModifyAble {
public:
    CardTelesecNetKey(HWSlotHandler* slotHandler, DWORD cardId);
    ~CardTelesecNetKey() override;

    // Once per connection:
    // - 0x02000014 to 0x02000016: findCert takes the filled one of the two certificate files
    //   as efSignCert (the module stays as it is when neither is filled);
    // - 0x02000018, 0x02000019, 0x0200001B, 0x0200001C, 0x0200001E, 0x0200001F: the certificate
    //   file must be there, not empty and not beginning FF, else false (the card is then not
    //   marked initialised);
    // then the family's initCard.
    bool initCard() override;
};
