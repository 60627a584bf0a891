/*
 * Enters the SETCOS probe and the signature card's factory in the registry. The factory hands each
 * new object to its caller as a unique_ptr, which then owns it.
 */
#include "cards/families/setcos/SetcosRegistration.h"

#include "cards/families/setcos/CardSetecTkarvo.h"
#include "cards/families/setcos/CardSetcosTestMod.h"

void registerSetcos(FamilyRegistry& registry)
{
    registry.addProbe<CardSetcosTestMod>(CardSetcosModifyAble::familyCode);
    registry.addCardClass(CardSetecTkarvo::cardId, CardSetecTkarvo::cardId,
                          [](HWSlotHandler* handler, const CardTypeEntry& entry) {
                              return std::unique_ptr<AllCards>(new CardSetecTkarvo(handler, entry.cardId));
                          });
}
