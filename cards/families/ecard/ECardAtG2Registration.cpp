/*
 * Enters the e-card probe and profile class in the registry. One inclusive range serves both
 * modules because their card ids are adjacent.
 */
#include "cards/families/ecard/ECardAtG2Registration.h"

#include "cards/families/ecard/ECardAtG2.h"
#include "cards/families/ecard/ECardAtG2TestMod.h"

void registerECardAtG2(FamilyRegistry& registry)
{
    registry.addProbe<ECardAtG2TestMod>(ECardAtG2ModifyAble::familyCode);
    registry.addCardClass(ECardAtG2ModifyAble::signatureCardId, ECardAtG2ModifyAble::authenticationCardId,
                          [](HWSlotHandler* handler, const CardTypeEntry& entry) {
                              // Only the card id is taken from the entry; the constructor builds
                              // its own entry with modifier -1.
                              return std::unique_ptr<AllCards>(new ECardAtG2(handler, entry.cardId));
                          });
}
