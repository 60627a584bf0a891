/*
 * Makes the PKCS#11 cards known to the family registry: one probe for recognition and a factory
 * for each card id. The registry later calls a factory with the slot handler and the recognised
 * entry and receives ownership of the new card.
 */
#include "cards/families/pkcs11/Pkcs11Registration.h"

#include "cards/families/pkcs11/CardPKCS11.h"
#include "cards/families/pkcs11/CardPkcs11TestMod.h"
#include "cards/families/pkcs11/CardZkaP11.h"
#include "cards/model/CardId.h"

namespace {

// Serves two card ids with one class; the entry passed in still tells them apart, since CardPKCS11
// keeps its card id.
std::unique_ptr<AllCards> makePkcs11Card(HWSlotHandler* handler, const CardTypeEntry& entry)
{
    return std::unique_ptr<AllCards>(new CardPKCS11(handler, entry));
}

} // namespace

void registerPkcs11(FamilyRegistry& registry)
{
    registry.addProbe<CardPkcs11TestMod>(CardPKCS11Mod::familyCode);
    registry.addCardClass(CARD_ID_PKCS11_CARD, CARD_ID_PKCS11_CARD, makePkcs11Card);
    registry.addCardClass(CARD_ID_PKCS11_CARD_2, CARD_ID_PKCS11_CARD_2, makePkcs11Card);
    registry.addCardClass(CARD_ID_PKCS11_ZKA, CARD_ID_PKCS11_ZKA, [](HWSlotHandler* handler, const CardTypeEntry& entry) {
        return std::unique_ptr<AllCards>(new CardZkaP11(handler, entry));
    });
}
