// The CardOS 4.3 family in the card-family registry: probe CardSiemensTestMod for family code
// 0x07000000; CardSiemensX for the card ids of the module table (0x07000040 to 0x0700004E,
// 0x07000050 to 0x07000054, 0x07000060 to 0x07000064, 0x07000080 to 0x07000082, 0x07000091 to
// 0x07000094); CardSiemens43CreatedMod for the created card id 0x87000000.
#pragma once

#include "cards/families/common/FamilyRegistry.h"

void registerCardos(FamilyRegistry& registry);
