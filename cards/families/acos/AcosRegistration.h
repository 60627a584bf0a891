// The ACOS family in the card-family registry: probe CardACosXTestMod for family code
// 0x0A000000, CardACosX for card ids 0x0A0000A0 to 0x0A0000A2, CardACosXCreatedMod for the
// created card id 0x8A000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerAcos(FamilyRegistry& registry);
