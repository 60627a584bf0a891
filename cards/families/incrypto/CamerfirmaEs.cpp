/*
 * Loads the profile for the id passed in, during construction.
 */
#include "cards/families/incrypto/CamerfirmaEs.h"

CamerfirmaEs::CamerfirmaEs(HWSlotHandler* slotHandler, DWORD cardId) : IncryptoXModifyAble(slotHandler)
{
    applyProfile(CardTypeEntry{cardId, -1, 0});
}

CamerfirmaEs::~CamerfirmaEs() = default;
