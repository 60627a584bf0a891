// The TCOS families in the card-family registry. TCOS 2: probe CardTelesecTestMod for family
// code 0x02000000; CardTelesecSigG for card ids 0x02000010 to 0x02000013, CardTelesecNetKey for
// 0x02000014 to 0x0200001F and 0x02000023 to 0x02000025, CardTelesecDatev for 0x02000021 and
// 0x02000022, CardPostStd for 0x02000030 to 0x02000032; CardTelesecCreatedMod for the created
// card id 0x82000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerTcos(FamilyRegistry& registry);
