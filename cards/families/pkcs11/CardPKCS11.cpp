/*
 * Ties a recognised card-type entry to a new card object: the entry is stored, and the module's
 * fields are then derived from it.
 */
#include "cards/families/pkcs11/CardPKCS11.h"

CardPKCS11::CardPKCS11(HWSlotHandler* slotHandler, const CardTypeEntry& type) : CardPKCS11Mod(slotHandler)
{
    cardTypeEntry = type;
    setToMod(&mod, type);
}
