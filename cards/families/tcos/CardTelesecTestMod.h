// CardTelesecTestMod: the recognition probe of the TCOS 2 family. It sends what a card object
// of the family sends; its own module is set by setToMod while it looks for the HessenPKI keys.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/tcos/CardTelesecModifyAble.h"

class CardTelesecTestMod : public CardTelesecModifyAble {
public:
    explicit CardTelesecTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardTelesecTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first). With DF DF 01 under the
    // MF:
    // - the SigG application (D2 76 00 00 66 01): 0x02000011 when it holds 43 31, 0x02000012
    //   for 43 32, 0x02000013 for C2 00;
    // - 0x02000023, 0x02000024, 0x02000025, each when its public key can be read;
    // - the NetKey application (D2 76 00 00 03 01 02): 0x02000018, 0x02000019, 0x0200001B,
    //   0x0200001C, 0x0200001E, 0x0200001F;
    // - with the SigG application: 0x02000010;
    // - the Datev application ("D27600007702"): 0x02000021, 0x02000022.
    // Without DF 01, a card with DF 80 00 is a Post card: 0x02000030, 0x02000031, 0x02000032.
    void getCardTypes(CardTypeList& types);
};
