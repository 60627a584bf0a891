// The SETCOS family in the card-family registry: probe CardSetcosTestMod for family code
// 0x05000000, CardSetecTkarvo for card id 0x0500003A.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerSetcos(FamilyRegistry& registry);
