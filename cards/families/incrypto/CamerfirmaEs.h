// CamerfirmaEs: the card profile of the Camerfirma Incrypto card, card id 0x0F0000E0 (the
// module from the family's table).
#pragma once

#include "cards/families/incrypto/IncryptoXModifyAble.h"

class CamerfirmaEs : public IncryptoXModifyAble {
public:
    // The card-type entry {cardId, -1, 0} and the module of the family's table (an id the
    // family does not list leaves the module unusable).
    CamerfirmaEs(HWSlotHandler* slotHandler, DWORD cardId);
    ~CamerfirmaEs() override;
};
