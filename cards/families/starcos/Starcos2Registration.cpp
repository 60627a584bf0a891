/*
 * Binds the STARCOS 2 ids to factories: the registry gets the probe under the family code, a class
 * for each range of card ids and one for created cards, each factory handing its new object to the
 * caller.
 */
#include "cards/families/starcos/Starcos2Registration.h"

#include "cards/families/starcos/CardSTrust.h"
#include "cards/families/starcos/CardStarCert.h"
#include "cards/families/starcos/CardStarcosCreatedMod.h"
#include "cards/families/starcos/CardStarcosTestMod.h"

void registerStarcos2(FamilyRegistry& registry)
{
    registry.addProbe<CardStarcosTestMod>(CardStarcosModifyAble::familyCode);
    // Three ids share this class, so the constructor needs the entry's id to tell them apart.
    registry.addCardClass(0x03000033, 0x03000035, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardStarCert(handler, entry.cardId));
    });
    registry.addCardClass(0x03000036, 0x03000037, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardSTrust(handler, entry.cardId));
    });
    registry.addCreatedCardClass(CardStarcosModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardStarcosCreatedMod(handler, scanned));
    });
}
