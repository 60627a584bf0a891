/*
 * Fills the registry for both TCOS families: one probe per family code, then inclusive card id
 * ranges, each tied to a factory that builds the matching card class. TCOS 2 additionally gets a
 * factory for created cards.
 */
#include "cards/families/tcos/TcosRegistration.h"

#include "cards/families/tcos/CardPostStd.h"
#include "cards/families/tcos/CardTCos30.h"
#include "cards/families/tcos/CardTCos30TestMod.h"
#include "cards/families/tcos/CardTelesecCreatedMod.h"
#include "cards/families/tcos/CardTelesecDatev.h"
#include "cards/families/tcos/CardTelesecNetKey.h"
#include "cards/families/tcos/CardTelesecSigG.h"
#include "cards/families/tcos/CardTelesecTestMod.h"

namespace {

// The factory captures nothing and passes the entry's card id on, because one class serves several
// ids and the object has to know which one it stands for.
template <class Card>
FamilyRegistry::CardFactory profile()
{
    return [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new Card(handler, entry.cardId));
    };
}

} // namespace

void registerTcos(FamilyRegistry& registry)
{
    registry.addProbe<CardTelesecTestMod>(CardTelesecModifyAble::familyCode);
    registry.addCardClass(0x02000010, 0x02000013, profile<CardTelesecSigG>());
    registry.addCardClass(0x02000014, 0x0200001F, profile<CardTelesecNetKey>());
    registry.addCardClass(0x02000021, 0x02000022, profile<CardTelesecDatev>());
    registry.addCardClass(0x02000023, 0x02000025, profile<CardTelesecNetKey>());
    registry.addCardClass(0x02000030, 0x02000032, profile<CardPostStd>());
    // A created card is built from the scanned module description instead of a type entry, hence
    // its own kind of factory.
    registry.addCreatedCardClass(CardTelesecModifyAble::createdCardId,
                                 [](HWSlotHandler* handler, const SignMod& scanned) {
                                     return std::unique_ptr<AllCards>(new CardTelesecCreatedMod(handler, scanned));
                                 });

    registry.addProbe<CardTCos30TestMod>(CardTCos30ModifyAble::familyCode);
    // The ranges leave gaps: 0x09000014 to 0x09000016 and 0x09000020 to 0x09000022 get no card
    // class here.
    registry.addCardClass(0x09000010, 0x09000013, profile<CardTCos30>());
    registry.addCardClass(0x09000017, 0x0900001F, profile<CardTCos30>());
    registry.addCardClass(0x09000023, 0x09000025, profile<CardTCos30>());
}
