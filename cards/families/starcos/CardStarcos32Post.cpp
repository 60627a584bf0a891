/*
 * Fills the module from the entry as recognised, so modifier and version are not replaced by
 * constants.
 */
#include "cards/families/starcos/CardStarcos32Post.h"

CardStarcos32Post::CardStarcos32Post(HWSlotHandler* slotHandler, const CardTypeEntry& entry)
    : Starcos32ModifyAble(slotHandler)
{
    applyProfile(entry);
}

CardStarcos32Post::~CardStarcos32Post() = default;
