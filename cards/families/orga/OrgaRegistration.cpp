/*
 * Ties the family's three card classes to the registry, which calls the lambdas to build the card
 * objects.
 */
#include "cards/families/orga/OrgaRegistration.h"

#include "cards/families/orga/CardOrgaCreatedMod.h"
#include "cards/families/orga/CardOrgaStd.h"
#include "cards/families/orga/CardOrgaTestMod.h"

void registerOrga(FamilyRegistry& registry)
{
    registry.addProbe<CardOrgaTestMod>(CardOrgaModifyAble::familyCode);
    registry.addCardClass(0x01000001, 0x01000009, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        // One class serves the whole id range; the entry's id selects the profile, and the caller
        // owns the new object.
        return std::unique_ptr<AllCards>(new CardOrgaStd(handler, entry.cardId));
    });
    registry.addCreatedCardClass(CardOrgaModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardOrgaCreatedMod(handler, scanned));
    });
}
