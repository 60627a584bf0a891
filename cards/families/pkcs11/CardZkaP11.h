// CardZkaP11: the card object of a ZKA card behind a PKCS#11 module, card id 0x10002000 whatever
// the recognition gives; the entry's modifier is the key object's position.
#pragma once

#include "cards/families/pkcs11/CardZkaP11Mod.h"

class CardZkaP11 : public CardZkaP11Mod {
public:
    // The entry {0x10002000, the given modifier, 0}; fills the module with setToMod.
    CardZkaP11(HWSlotHandler* slotHandler, const CardTypeEntry& type);
};
