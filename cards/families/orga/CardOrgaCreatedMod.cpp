/*
 * Builds an Orga card around a scanned module and answers with the name kept in that module.
 */
#include "cards/families/orga/CardOrgaCreatedMod.h"

CardOrgaCreatedMod::CardOrgaCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : CardOrgaModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardOrgaCreatedMod::~CardOrgaCreatedMod() = default;

UniString CardOrgaCreatedMod::getCardName()
{
    return mod.cardName;
}
