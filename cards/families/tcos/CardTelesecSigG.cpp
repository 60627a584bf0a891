/*
 * Binds one card id to its module and holds back the base class's initCard when a required
 * signature certificate is missing.
 */
#include "cards/families/tcos/CardTelesecSigG.h"

#include "foundation/threads/CwlThInvocation.h"

CardTelesecSigG::CardTelesecSigG(HWSlotHandler* slotHandler, DWORD cardId) : CardTelesecModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CardTelesecSigG::~CardTelesecSigG() = default;

bool CardTelesecSigG::initCard()
{
    CwlThInvocation inv("CardTelesecSigG::initCard");
    const DWORD id = cardTypeEntry.cardId;
    // The test order matters: hasSignCertificate changes the selected directory, so it runs last
    // and for these two ids only.
    if (!isInitialised() && (id == 0x02000011 || id == 0x02000012) && !hasSignCertificate()) {
        traceMessage(&inv, "signature certificate not present");
        log(LG_CARD_FAILED, false);
        return false;
    }
    return CardTelesecModifyAble::initCard();
}
