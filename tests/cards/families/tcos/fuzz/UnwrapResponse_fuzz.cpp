// Fuzz target of TCOS30SessionKey::unwrapResponse. The input is a card's answer to a wrapped
// command, taken under the fixed test keys (support/SmTestKeys.h) with the counter one past
// its start, as after wrapping the first command: the seeds, recorded from the simulator's
// card side under the same keys, then carry a good MAC and reach the deciphering. Each input
// is unwrapped twice, as the answer to a protected command and as the answer to a command
// that went out plain, inside a listened-to trace scope so that the dumps run too.
#include "cards/families/tcos/TCOS30SessionKey.h"
#include "foundation/threads/CwlThInvocation.h"
#include "support/SmTestKeys.h"

#include <cstddef>
#include <cstdint>

namespace {

class Listener : public CwlProtokoll {
public:
    bool wants(const char*) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Answers carry at most 65536 data bytes and a little secure-messaging framing.
    if (size > 66000)
        return 0;
    static Listener listener;
    CwlThInvocation holder("TCOS30Fuzz");
    cwlThreadListeners()->add(&listener);
    {
        CwlThInvocation inv("TCOS30Fuzz::unwrapResponse");
        for (const bool plainCommand : {false, true}) {
            TCOS30SessionKey session(nullptr, nullptr, nullptr);
            session.setSessionKeys(smtest::cipherKey(), smtest::macKey(), smtest::startCounter());
            if (plainCommand) {
                ByteBuffer command(reinterpret_cast<const BYTE*>("\x00\xB0\x00\x00\x00"), 5);
                session.wrapCommand(&inv, command);
            } else {
                session.incrementSsc();
            }
            ByteBuffer response;
            if (size > 0)
                response.insert(0, data, static_cast<int>(size));
            session.unwrapResponse(&inv, response);
        }
    }
    cwlThreadListeners()->remove(&listener);
    return 0;
}
