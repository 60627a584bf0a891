// CardStarcosTestMod: the recognition probe of the STARCOS 2 family. It sends what a card object
// of the family sends (its protocol probe included); its own module stays empty.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/starcos/CardStarcosModifyAble.h"

class CardStarcosTestMod : public CardStarcosModifyAble {
public:
    explicit CardStarcosTestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardStarcosTestMod".
    UniString getCardName() override;

    // The card types on the probe's slot (the list is emptied first): the PKCS#15 application
    // A0 00 00 00 63 "PKCS-15" makes an S-Trust card (0x03000036, 0x03000037); otherwise the
    // application D2 76 00 00 66 01 a StarCert card (0x03000033 to 0x03000035); otherwise none.
    void getCardTypes(CardTypeList& types);
};
