// The Incrypto family in the family registry: its probe under the family code 0x0F000000 and
// the profile CamerfirmaEs for card id 0x0F0000E0.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerIncrypto(FamilyRegistry& registry);
