/*
 * Leads from the family code to the probe, and from the entries the probe lists to the card
 * object.
 */
#include "cards/families/micardo3/Micardo3Registration.h"

#include "cards/families/micardo3/CardHPCMicardo3X.h"
#include "cards/families/micardo3/CardMicardo3XTestMod.h"

void registerMicardo3(FamilyRegistry& registry)
{
    registry.addProbe<CardMicardo3XTestMod>(OrgaMicardo3XModifyAble::familyCode);
    // An inclusive range of three consecutive ids, served by one factory.
    registry.addCardClass(OrgaMicardo3XModifyAble::dsCardId, OrgaMicardo3XModifyAble::keCardId,
                          [](HWSlotHandler* handler, const CardTypeEntry& entry) {
                              return std::unique_ptr<AllCards>(new CardHPCMicardo3X(handler, entry));
                          });
}
