// CardSiemensTestMod: the recognition probe of the CardOS 4.3 family. It finds the card types by
// the card label in EF 50 32 (or EF 56 00) of DF 50 15 and keeps those whose certificate file is
// there. Its own module is set by setToMod while it tests whether a key-encipherment key can be
// read.
#pragma once

#include "cards/families/cardos/Siemens43ModifyAble.h"
#include "cards/families/common/FamilyRegistry.h"

class CardSiemensTestMod : public Siemens43ModifyAble {
public:
    explicit CardSiemensTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardSiemensTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first): the first row of the
    // label table whose label occurs anywhere in EF 50 32 (rows 1 to 9); when none does, the
    // rows that look into EF 56 00 (TC TrustCenter) and the PKIBw row. "T-KARVO card 2.0 2c" and
    // "T-VELD multicard 2.0 2c" list their key-encipherment type only when its public key can
    // be read. Last, a type whose certificate file cannot be selected is dropped.
    void getCardTypes(CardTypeList& types);
};
