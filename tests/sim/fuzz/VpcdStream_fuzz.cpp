// Fuzz target for what vpcd sends the card: a byte stream cut into messages and answered by
// the generic test card, as the bridge does. Any stream gives answers, never a crash.
#include "sim/card/Card.h"
#include "sim/card/ImageBuilder.h"
#include "sim/vpcd/VpcdProtocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const sim::CardImage images[2] = {sim::genericTestImage(sim::Protocol::T1),
                                             sim::genericTestImage(sim::Protocol::T0)};
    static sim::Card card;
    card.setLogging(false);
    std::string error;
    if (!card.load(images[size % 2], error))
        std::abort();
    sim::vpcd::Framer framer;
    // Read boundaries from the first byte, so that the fuzzer also splits messages.
    const std::size_t piece = size ? (data[0] % 7) + 1 : 1;
    for (std::size_t i = 0; i < size; i += piece) {
        framer.feed(data + i, std::min(piece, size - i));
        sim::Bytes message;
        while (framer.next(message)) {
            const sim::vpcd::Reply reply = sim::vpcd::handle(card, message);
            if (reply.send && message.size() >= 4 && card.powered() && reply.payload.size() < 2)
                std::abort();  // a powered card always answers a command with a status word
            if (reply.drop)
                return 0;
        }
    }
    return 0;
}
