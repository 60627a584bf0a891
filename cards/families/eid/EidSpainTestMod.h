// EidSpainTestMod: the recognition probe of the Spanish eID family. Every eID card carries the
// one signature module, so the probe lists it without asking the card.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/eid/EidSpainModifyAble.h"

class EidSpainTestMod : public EidSpainModifyAble {
public:
    explicit EidSpainTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "EidSpainTestMod".
    UniString getCardName() override;

    // 0x0D0000C0 (the list is emptied first); nothing is sent.
    void getCardTypes(CardTypeList& types);
};
