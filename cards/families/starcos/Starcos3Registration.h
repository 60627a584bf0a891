// The STARCOS 3.x and STARCOS 3.2 families in the card-family registry: probe
// CardStarcos3XTestMod for family code 0x0B000000 with CardStarcos3XPost for card ids 0x0B0000B0
// to 0x0B0000B2 and CardStarcos3XCreatedMod for the created card id 0x8B000000; probe
// CardStarcos32TestMod for 0x0C000000 with CardStarcos32Post for 0x0C0000B3 to 0x0C0000B5.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerStarcos3(FamilyRegistry& registry);
