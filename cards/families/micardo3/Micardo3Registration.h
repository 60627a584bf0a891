// The Micardo 3 family in the card-family registry: probe CardMicardo3XTestMod for family code
// 0x08000000, CardHPCMicardo3X for card ids 0x08000070 to 0x08000072 (built from the whole
// card-type entry of the recognition).
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerMicardo3(FamilyRegistry& registry);
