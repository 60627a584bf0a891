// The SECCOS family in the card-family registry: probe CardSeccosTestMod for family code
// 0x06000000, CardZkaTestSeccos for card ids 0x0600003C to 0x0600003E, CardSeccosCreatedMod for
// the created card id 0x86000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerSeccos(FamilyRegistry& registry);
