/*
 * Binds each STARCOS 3 generation to its card classes: a probe under the family code, then a
 * factory for a range of card ids. The factories hand the new object to the caller as the owner.
 */
#include "cards/families/starcos/Starcos3Registration.h"

#include "cards/families/starcos/CardStarcos32Post.h"
#include "cards/families/starcos/CardStarcos32TestMod.h"
#include "cards/families/starcos/CardStarcos3XCreatedMod.h"
#include "cards/families/starcos/CardStarcos3XPost.h"
#include "cards/families/starcos/CardStarcos3XTestMod.h"

void registerStarcos3(FamilyRegistry& registry)
{
    registry.addProbe<CardStarcos3XTestMod>(Starcos3XModifyAble::familyCode);
    registry.addCardClass(0x0B0000B0, 0x0B0000B2, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardStarcos3XPost(handler, entry));
    });
    // 0x8B000000 lies outside the range above, so created cards need their own entry; its factory
    // gets the scanned SignMod instead of a card-type entry.
    registry.addCreatedCardClass(Starcos3XModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardStarcos3XCreatedMod(handler, scanned));
    });
    registry.addProbe<CardStarcos32TestMod>(Starcos32ModifyAble::familyCode);
    registry.addCardClass(0x0C0000B3, 0x0C0000B5, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardStarcos32Post(handler, entry));
    });
}
