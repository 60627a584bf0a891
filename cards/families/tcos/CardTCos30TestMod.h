// CardTCos30TestMod: the recognition probe of the TCOS 3.0 family.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/tcos/CardTCos30ModifyAble.h"

class CardTCos30TestMod : public CardTCos30ModifyAble {
public:
    explicit CardTCos30TestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardTCos30TestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first), from five rows of three
    // card ids a, b, c: SigG (0x09000010, 0x09000012, 0x09000011), NetKey DS, AUTH and ENC, and
    // HessenPKI (0x09000025, 0x09000024, 0x09000023). Per row: the application of a (not again
    // when it was the last one selected in this run), then c, b and a, each found when its
    // certificate file begins with 30. Found c and b are listed at once; a is tested only when
    // neither was found in the first four rows, and listed after all rows there (at once in the
    // HessenPKI row, which tests a in any case).
    void getCardTypes(CardTypeList& types);
};
