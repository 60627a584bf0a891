/*
 * Connects the CardOS 4.3 classes to the registry, which receives factories rather than finished
 * objects. One factory serves five id ranges because CardSiemensX needs only the card id to find
 * its module.
 */
#include "cards/families/cardos/CardosRegistration.h"

#include "cards/families/cardos/CardSiemens43CreatedMod.h"
#include "cards/families/cardos/CardSiemensTestMod.h"
#include "cards/families/cardos/CardSiemensX.h"

void registerCardos(FamilyRegistry& registry)
{
    registry.addProbe<CardSiemensTestMod>(Siemens43ModifyAble::familyCode);
    const FamilyRegistry::CardFactory profile = [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardSiemensX(handler, entry.cardId));
    };
    // The ranges leave gaps: 0x0700004F, for example, gets no class here.
    registry.addCardClass(0x07000040, 0x0700004E, profile);
    registry.addCardClass(0x07000050, 0x07000054, profile);
    registry.addCardClass(0x07000060, 0x07000064, profile);
    registry.addCardClass(0x07000080, 0x07000082, profile);
    registry.addCardClass(0x07000091, 0x07000094, profile);
    registry.addCreatedCardClass(Siemens43ModifyAble::createdCardId, [](HWSlotHandler* handler, const SignMod& scanned) {
        return std::unique_ptr<AllCards>(new CardSiemens43CreatedMod(handler, scanned));
    });
}
