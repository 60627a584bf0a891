/*
 * Tells the registry how to recognise ACOS cards and how to build their objects. Both factory
 * lambdas capture nothing and return a new object in a unique_ptr, so ownership passes to whoever
 * calls them.
 */
#include "cards/families/acos/AcosRegistration.h"

#include "cards/families/acos/CardACosX.h"
#include "cards/families/acos/CardACosXCreatedMod.h"
#include "cards/families/acos/CardACosXTestMod.h"

void registerAcos(FamilyRegistry& registry)
{
    registry.addProbe<CardACosXTestMod>(ACosXModifyAble::familyCode);
    registry.addCardClass(0x0A0000A0, 0x0A0000A2, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardACosX(handler, entry.cardId));
    });
    registry.addCreatedCardClass(ACosXModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardACosXCreatedMod(handler, scanned));
    });
}
