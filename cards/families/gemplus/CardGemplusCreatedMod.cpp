/*
 * Wraps a scanned module as a card: the constructor adopts it into mod, from which getCardName
 * then answers.
 */
#include "cards/families/gemplus/CardGemplusCreatedMod.h"

CardGemplusCreatedMod::CardGemplusCreatedMod(HWSlotHandler* slotHandler, const SignMod& scanned)
    : CardGemplusModifyAble(slotHandler)
{
    adoptScannedModule(createdCardId, scanned);
}

CardGemplusCreatedMod::~CardGemplusCreatedMod() = default;

UniString CardGemplusCreatedMod::getCardName()
{
    return mod.cardName;
}
