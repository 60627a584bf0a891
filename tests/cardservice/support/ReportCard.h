// A CardOS card (basic card type 0x07000000) with one PKCS#15 application for the card service's
// connection tests: recognised through the listing test family as the profile 0x07000046
// (TestModuleCard: certificate 3F00 5015 C000), with
//   PrKDF  "Signatur" (usage encrypt|sign, 2048 bits)
//   CDF    "Signaturzertifikat" (3F00 5015 C000) and one without label (the same file)
//   trusted CDF "CA" (3F00 5015 C001, fixtureCert("ca")) and "Kaputt" (3F00 5015 C002, not a
//          certificate)
//   AODF   "Signatur-PIN" (reference 81, ascii-numeric, 6 to 8, stored 8) and "Ohne Referenz"
//          (iso9564-1, no reference, no maximum).
#pragma once

#include "sim/card/CardImage.h"

#include "platform/Win32Types.h"

#include <vector>

inline constexpr DWORD reportCardId = 0x07000046;

// withTokenInfo false leaves EF(TokenInfo) out.
sim::CardImage reportCard(bool withTokenInfo = true);
