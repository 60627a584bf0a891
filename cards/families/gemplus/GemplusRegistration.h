// The Gemplus family in the card-family registry: probe CardGemplusTestMod for family code
// 0x04000000, CardGemplusTkarvo for card id 0x04000039, CardGemplusCreatedMod for the created
// card id 0x84000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerGemplus(FamilyRegistry& registry);
