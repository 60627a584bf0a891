// CardSeccosTestMod: the recognition probe of the SECCOS family. Every SECCOS card has the
// signature and the authentication module, 0x0600003C and 0x0600003D; nothing is sent.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/seccos/CardSeccosModifyAble.h"

class CardSeccosTestMod : public CardSeccosModifyAble {
public:
    explicit CardSeccosTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardSeccosTestMod".
    UniString getCardName() override;

    // The list becomes 0x0600003C, 0x0600003D (version 0).
    void getCardTypes(CardTypeList& types);
};
