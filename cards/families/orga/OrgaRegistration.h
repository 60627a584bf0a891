// The Orga Micardo 2.1 family in the card-family registry: probe CardOrgaTestMod for family
// code 0x01000000, CardOrgaStd for card ids 0x01000001 to 0x01000009, CardOrgaCreatedMod for
// the created card id 0x81000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerOrga(FamilyRegistry& registry);
