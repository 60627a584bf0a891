// A card class whose modSign records the module and data it is given, for tests of the
// operations around modSign (sign, decipher, a family's own variants). It wraps any card class
// that has modSign: the generic signature card or a card family.
//
//     ModSignRecorder<SigTestCard> card(&bench.handler(), bench.slotId());
//     card.answer = fromHex("01 02 03");                      // what modSign gives (succeed)
//     card.sign(SecretUniString("135791"), data, signature);
//     ASSERT_EQ(card.calls.size(), 1u);
//     EXPECT_EQ(card.calls[0].mod.signType, 0);
//
// With passThrough the wrapped class's own modSign runs after the call is recorded (a family's
// command pair on the simulated card), and its result counts.
#pragma once

#include "cards/model/SignMod.h"
#include "foundation/core/ByteBuffer.h"

#include <vector>

struct ModSignCall {
    SignMod mod;
    ByteBuffer data;
};

template <class Card>
class ModSignRecorder : public Card {
public:
    using Card::Card;

    bool modSign(const SignMod& module, const ByteBuffer& data, ByteBuffer& result) override
    {
        calls.push_back({module, data});
        if (passThrough)
            return Card::modSign(module, data, result);
        if (succeed)
            result = answer;
        return succeed;
    }

    std::vector<ModSignCall> calls;
    bool passThrough = false;
    bool succeed = true;
    ByteBuffer answer;
};
