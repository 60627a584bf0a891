/*
 * Adopts the module the card scan assembled rather than looking one up by card id; its name comes
 * from there too.
 */
#include "cards/families/starcos/CardStarcosCreatedMod.h"

CardStarcosCreatedMod::CardStarcosCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : CardStarcosModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardStarcosCreatedMod::~CardStarcosCreatedMod() = default;

UniString CardStarcosCreatedMod::getCardName()
{
    return mod.cardName;
}
