/*
 * Takes its module from the card scan instead of filling one by card id; getCardName then answers
 * from that adopted module.
 */
#include "cards/families/starcos/CardStarcos3XCreatedMod.h"

CardStarcos3XCreatedMod::CardStarcos3XCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : Starcos3XModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardStarcos3XCreatedMod::~CardStarcos3XCreatedMod() = default;

UniString CardStarcos3XCreatedMod::getCardName()
{
    return mod.cardName;
}
