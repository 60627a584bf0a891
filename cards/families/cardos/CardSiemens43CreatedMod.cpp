/*
 * Runs a scanned module with the CardOS 4.3 commands; the name is read from mod, which the
 * constructor filled.
 */
#include "cards/families/cardos/CardSiemens43CreatedMod.h"

CardSiemens43CreatedMod::CardSiemens43CreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : Siemens43ModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardSiemens43CreatedMod::~CardSiemens43CreatedMod() = default;

UniString CardSiemens43CreatedMod::getCardName()
{
    return mod.cardName;
}
