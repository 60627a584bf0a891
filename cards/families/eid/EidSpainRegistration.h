// The Spanish eID family in the family registry: its probe under the family code 0x0D000000
// and the profile EidSpain for card id 0x0D0000C0.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerEidSpain(FamilyRegistry& registry);
