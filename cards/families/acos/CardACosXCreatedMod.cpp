/*
 * Wraps a scanned module in an ACOS card object, whose name then comes from that module.
 */
#include "cards/families/acos/CardACosXCreatedMod.h"

CardACosXCreatedMod::CardACosXCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : ACosXModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardACosXCreatedMod::~CardACosXCreatedMod() = default;

UniString CardACosXCreatedMod::getCardName()
{
    return mod.cardName;
}
