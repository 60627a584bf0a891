// CardPKCS11: the card object of one key of a token behind a PKCS#11 module, for the card ids
// 0x10001000 and 0x10003000. The card-type entry's modifier is the key object's position (the
// probe CardPkcs11TestMod lists them).
#pragma once

#include "cards/families/pkcs11/CardPKCS11Mod.h"

class CardPKCS11 : public CardPKCS11Mod {
public:
    // Keeps the entry and fills the module with setToMod.
    CardPKCS11(HWSlotHandler* slotHandler, const CardTypeEntry& type);
};
