// The PKCS#11 family in the family registry: the probe under family code 0x10000000, CardPKCS11
// for the card ids 0x10001000 and 0x10003000, CardZkaP11 for 0x10002000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerPkcs11(FamilyRegistry& registry);
