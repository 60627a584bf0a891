// The card side of pcscd's vpcd driver. vpcd listens; the card connects. Every message either
// way is a 2-byte big-endian length and its payload. vpcd sends 1-byte control messages
// (0 power off, 1 power on, 2 reset, 4 ATR request; only the ATR request is answered) and
// command APDUs, each answered with the response APDU.
#pragma once

#include "sim/card/Bytes.h"

#include <cstddef>
#include <cstdint>

namespace sim {

class Card;

namespace vpcd {

constexpr std::uint8_t powerOff = 0;
constexpr std::uint8_t powerOn = 1;
constexpr std::uint8_t reset = 2;
constexpr std::uint8_t atrRequest = 4;
// The longest payload a length prefix can carry.
constexpr std::size_t maxPayload = 0xFFFF;

// Cuts a byte stream into messages.
class Framer {
public:
    void feed(const std::uint8_t* data, std::size_t size);
    // The next whole message, in arrival order; false when none is complete yet.
    bool next(Bytes& payload);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Bytes buffer_;
    std::size_t start_ = 0;
};

// The length prefix and the payload, as one buffer for one write. A payload above
// maxPayload is cut to it.
Bytes frame(const Bytes& payload);

struct Reply {
    bool send = false;   // send `payload` framed
    Bytes payload;
    // Close the connection: the card has left, or the exchange must fail (an empty answer,
    // which vpcd cannot take: it would wait on for one).
    bool drop = false;
};

// What the card answers to one message from vpcd.
Reply handle(Card& card, const Bytes& message);

}  // namespace vpcd
}  // namespace sim
