// CardTypeEntry: one card type of a card. Every card object keeps one (its own type); the
// family probes list one per card type they find, and setToMod fills a signature module for
// one of them.
#pragma once

#include "platform/Win32Types.h"

struct CardTypeEntry {
    // The card id (cards/model/CardId.h); 0: none yet.
    DWORD cardId = 0;
    // A key or object number of the family (for a PKCS#11 token the position of its key
    // object); -1: none.
    int modifier = -1;
    // The card version of the families that tell versions apart; 0: none.
    int version = 0;

    bool operator==(const CardTypeEntry& other) const = default;
};
