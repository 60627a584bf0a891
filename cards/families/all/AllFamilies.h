// The table of every card family: one call per family library that declared its registration
// function with palvorin_card_family (cards/families/CMakeLists.txt). The card service fills
// its registry with it; link cards_families_all.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

// Adds the probes and card classes of every family to the registry.
void registerAllFamilies(FamilyRegistry& registry);
