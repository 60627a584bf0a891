// The concrete card object of a card type on a simulated card (SimCardBench: fake PC/SC reader,
// real slot handler), built through the family registry as the card service builds it, with
// its status events recorded. init() runs initCard and then forgets the commands and events it
// caused, so that a test sees only its own.
//
//     FamilyCardBench acos(acosTestImage(), {0x0A0000A0, -1, 0});
//     ASSERT_TRUE(acos.init()) << acos.bench.error();
//     acos.card->sign(SecretUniString(acosDsPin), data, signature);
//     EXPECT_EQ(acos.bench.commands(), (std::vector<std::string>{…}));
#pragma once

#include "cards/families/common/FamilyRegistry.h"
#include "cards/model/DefSmardCardWithSignMod.h"
#include "support/cards/SimCardBench.h"
#include "support/readers/RecordingSeLog.h"

#include <memory>
#include <string>
#include <vector>

struct FamilyCardBench {
    // The registry of every family; card is null when no class serves the entry. A created card
    // id (bit 31) takes the scanned module.
    FamilyCardBench(const sim::CardImage& image, const CardTypeEntry& entry, const SignMod* scanned = nullptr);
    ~FamilyCardBench();

    // initCard, then an empty command log and no events.
    bool init();
    void forget();
    SignMod module();
    // The card as the generic signature card (for modSign); null for another class.
    DefSmardCardWithSignMod* signer();
    // The card as its family's class (for the family's own operations); null for another class.
    template <class Card>
    Card* cardAs()
    {
        return dynamic_cast<Card*>(card.get());
    }

    SimCardBench bench;
    FamilyRegistry registry;
    std::unique_ptr<AllCards> card;
    RP<RecordingSeLog> events;
};

// Command sequences joined, for the expected command logs.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes of one value.
inline ByteBuffer filledBytes(int n, BYTE value)
{
    ByteBuffer out;
    out.resize(n, value);
    return out;
}

// Whether the events hold these flags in this order (other events may lie between them).
bool familyEventsInOrder(const SeLogEvents& events, const std::vector<DWORD>& flags);
