// CamerfirmaEsTestMod: the recognition probe of the Incrypto family. Every such card carries
// the one signature module, so the probe lists it without asking the card.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/incrypto/IncryptoXModifyAble.h"

class CamerfirmaEsTestMod : public IncryptoXModifyAble {
public:
    explicit CamerfirmaEsTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CamerfirmaEsTestMod".
    UniString getCardName() override;

    // 0x0F0000E0 (the list is emptied first); nothing is sent.
    void getCardTypes(CardTypeList& types);
};
