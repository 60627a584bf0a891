// The Austrian e-card G2 family in the family registry: its probe under the family code
// 0x0E000000 and the profile ECardAtG2 for card ids 0x0E0000D0 and 0x0E0000D1.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerECardAtG2(FamilyRegistry& registry);
