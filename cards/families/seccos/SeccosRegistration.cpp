/*
 * Ties the family to the registry with one probe for recognition and two factories that build the
 * card objects, each handing ownership to its caller through a unique_ptr.
 */
#include "cards/families/seccos/SeccosRegistration.h"

#include "cards/families/seccos/CardSeccosCreatedMod.h"
#include "cards/families/seccos/CardSeccosTestMod.h"
#include "cards/families/seccos/CardZkaTestSeccos.h"

void registerSeccos(FamilyRegistry& registry)
{
    registry.addProbe<CardSeccosTestMod>(CardSeccosModifyAble::familyCode);
    registry.addCardClass(0x0600003C, 0x0600003E, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        // Only the id is passed on, so the constructor makes its own entry with version 0.
        return std::unique_ptr<AllCards>(new CardZkaTestSeccos(handler, entry.cardId));
    });
    registry.addCreatedCardClass(CardSeccosModifyAble::createdCardId,
                                 [](HWSlotHandler* handler, const SignMod& scanned) {
                                     return std::unique_ptr<AllCards>(new CardSeccosCreatedMod(handler, scanned));
                                 });
}
