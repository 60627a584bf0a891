/*
 * Builds the card object by handing the whole card-type entry to applyProfile.
 */
#include "cards/families/micardo3/CardHPCMicardo3X.h"

CardHPCMicardo3X::CardHPCMicardo3X(HWSlotHandler* slotHandler, const CardTypeEntry& entry)
    : OrgaMicardo3XModifyAble(slotHandler)
{
    applyProfile(entry);
}

CardHPCMicardo3X::~CardHPCMicardo3X() = default;
