/*
 * Hands the recognised entry to applyProfile whole, so its modifier and version are kept.
 */
#include "cards/families/starcos/CardStarcos3XPost.h"

CardStarcos3XPost::CardStarcos3XPost(HWSlotHandler* slotHandler, const CardTypeEntry& entry)
    : Starcos3XModifyAble(slotHandler)
{
    applyProfile(entry);
}

CardStarcos3XPost::~CardStarcos3XPost() = default;
