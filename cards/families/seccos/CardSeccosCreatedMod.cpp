/*
 * Makes a usable card out of a module found by scanning: the constructor hands it to
 * adoptScannedModule, and the card's name is then read from the member mod.
 */
#include "cards/families/seccos/CardSeccosCreatedMod.h"

CardSeccosCreatedMod::CardSeccosCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : CardSeccosModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardSeccosCreatedMod::~CardSeccosCreatedMod() = default;

UniString CardSeccosCreatedMod::getCardName()
{
    return mod.cardName;
}
