// The card families the card service works with: one FamilyRegistry, filled once per process
// with every family the build contains (registerAllFamilies, cards/families/all). Recognition
// takes the probe of a card's family from it, and a signature environment the card class of
// its card id. Tests hand their own registry to the classes that take one.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

// Built on first use (thread-safe) and never changed afterwards.
const FamilyRegistry& cardFamilies();
