/*
 * Adopts a scanned module under the created card id at construction and answers name queries from
 * the object's module data.
 */
#include "cards/families/tcos/CardTelesecCreatedMod.h"

CardTelesecCreatedMod::CardTelesecCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : CardTelesecModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardTelesecCreatedMod::~CardTelesecCreatedMod() = default;

UniString CardTelesecCreatedMod::getCardName()
{
    return mod.cardName;
}
