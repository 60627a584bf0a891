/*
 * Gives the registry a probe type for recognising the family and a factory that builds an EidSpain
 * for the card id found in the entry it receives.
 */
#include "cards/families/eid/EidSpainRegistration.h"

#include "cards/families/eid/EidSpain.h"
#include "cards/families/eid/EidSpainTestMod.h"

void registerEidSpain(FamilyRegistry& registry)
{
    registry.addProbe<EidSpainTestMod>(EidSpainModifyAble::familyCode);
    registry.addCardClass(EidSpainModifyAble::signatureCardId, EidSpainModifyAble::signatureCardId,
                          [](HWSlotHandler* handler, const CardTypeEntry& entry) {
                              return std::unique_ptr<AllCards>(new EidSpain(handler, entry.cardId));
                          });
}
