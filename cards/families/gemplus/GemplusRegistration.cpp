/*
 * Connects recognition with construction: the probe serves the family code, one factory builds the
 * fixed T-KARVO card and ignores the entry it is given, and the other passes a scanned module on
 * to the created card.
 */
#include "cards/families/gemplus/GemplusRegistration.h"

#include "cards/families/gemplus/CardGemplusCreatedMod.h"
#include "cards/families/gemplus/CardGemplusTestMod.h"
#include "cards/families/gemplus/CardGemplusTkarvo.h"

void registerGemplus(FamilyRegistry& registry)
{
    registry.addProbe<CardGemplusTestMod>(CardGemplusModifyAble::familyCode);
    registry.addCardClass(CardGemplusTkarvo::cardId, CardGemplusTkarvo::cardId, [](HWSlotHandler* handler, const CardTypeEntry&) {
        return std::unique_ptr<AllCards>(new CardGemplusTkarvo(handler));
    });
    registry.addCreatedCardClass(CardGemplusModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardGemplusCreatedMod(handler, scanned));
    });
}
