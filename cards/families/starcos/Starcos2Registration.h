// The STARCOS 2 family in the card-family registry: probe CardStarcosTestMod for family code
// 0x03000000, CardStarCert for card ids 0x03000033 to 0x03000035, CardSTrust for 0x03000036 and
// 0x03000037, CardStarcosCreatedMod for the created card id 0x83000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerStarcos2(FamilyRegistry& registry);
