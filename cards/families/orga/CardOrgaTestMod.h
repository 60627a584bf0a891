// CardOrgaTestMod: the recognition probe of the Orga Micardo 2.1 family. It sends what a card
// object of the family sends; its own module is preset to the signature module (C0 00 in
// D2 76 00 00 66 01, key 50, PIN 82 without padding).
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/orga/CardOrgaModifyAble.h"

class CardOrgaTestMod : public CardOrgaModifyAble {
public:
    explicit CardOrgaTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardOrgaTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first):
    // - the protocol is settled;
    // - a PSKBw card (the signature directory with C0 00, C5 00, C2 00, C0 08, C0 0E and C7 0E,
    //   and EF 00 15 not readable there) has 0x01000004, 0x01000005, 0x01000006, 0x01000009,
    //   and 0x01000007 when DF "Admin" can be selected;
    // - another card with the signature directory 0x01000001 to 0x01000003;
    // - without it, a card with DF 50 15 under the MF is the T-Brim card, 0x01000008;
    // - anything else gets 0x01000001 to 0x01000003 as well.
    void getCardTypes(CardTypeList& types);

private:
    bool isPskbwCard();
};
