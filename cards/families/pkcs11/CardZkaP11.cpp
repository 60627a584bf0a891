/*
 * Builds the card from an entry of its own: only the modifier of the given entry is taken over,
 * while its card id and version are replaced.
 */
#include "cards/families/pkcs11/CardZkaP11.h"

#include "cards/model/CardId.h"

CardZkaP11::CardZkaP11(HWSlotHandler* slotHandler, const CardTypeEntry& type) : CardZkaP11Mod(slotHandler)
{
    cardTypeEntry = CardTypeEntry{CARD_ID_PKCS11_ZKA, type.modifier, 0};
    setToMod(&mod, cardTypeEntry);
}
