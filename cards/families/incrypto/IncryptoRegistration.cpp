/*
 * Connects a recognised card to its profile object. Both bounds of the card-class range are the
 * same id, so the factory serves a single card type.
 */
#include "cards/families/incrypto/IncryptoRegistration.h"

#include "cards/families/incrypto/CamerfirmaEs.h"
#include "cards/families/incrypto/CamerfirmaEsTestMod.h"

void registerIncrypto(FamilyRegistry& registry)
{
    registry.addProbe<CamerfirmaEsTestMod>(IncryptoXModifyAble::familyCode);
    registry.addCardClass(IncryptoXModifyAble::signatureCardId, IncryptoXModifyAble::signatureCardId,
                          [](HWSlotHandler* handler, const CardTypeEntry& entry) {
                              // Only the id is passed on, not the rest of the entry.
                              return std::unique_ptr<AllCards>(new CamerfirmaEs(handler, entry.cardId));
                          });
}
