// CardMicardo3XTestMod: the recognition probe of the Micardo 3 family. It tells the card types
// from the basic card type the reader slot found in the ATR, without a card command.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/micardo3/OrgaMicardo3XModifyAble.h"

class CardMicardo3XTestMod : public OrgaMicardo3XModifyAble {
public:
    explicit CardMicardo3XTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardMicardo3XTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first): on a card of basic
    // subtype 1 or 2 the three modules {0x08000070, 0, subtype}, {0x08000071, 0, subtype},
    // {0x08000072, 0, subtype}; nothing on subtype 0 or when the slot names no basic card type.
    void getCardTypes(CardTypeList& types);
};
