// CardPkcs11TestMod: the recognition probe of tokens behind PKCS#11 modules. Its card types are
// the token's certificate and key pairs.
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/families/pkcs11/CardPKCS11Mod.h"

class CardPkcs11TestMod : public CardPKCS11Mod {
public:
    explicit CardPkcs11TestMod(HWSlotHandler* slotHandler);

    // 0.
    DWORD getCardId() override;
    // "CardPkcs11TestMod".
    UniString getCardName() override;
    // Marks the probe initialised; no pairing.
    bool initCard() override;

    // One entry {0x10003000, the key's position, 0} per certificate and key pair of the token,
    // in the order found (the list is emptied first).
    void getCardTypes(CardTypeList& types);
};
