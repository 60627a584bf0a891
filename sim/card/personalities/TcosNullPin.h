// The null PIN of the TCOS cards (personalities tcos2 and tcos30): six 00 bytes, or the image
// option `null-pin HEX`. A PIN that holds it is in its delivery state: VERIFY, with or without
// data, answers 69 85 for it until CHANGE REFERENCE DATA from the null PIN sets the first PIN.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/CardImage.h"

namespace sim {

class TcosNullPin {
public:
    explicit TcosNullPin(const CardImage& image);

    // The PIN holds the null PIN.
    bool inDeliveryState(const PinObject& pin) const;
    // The answer to VERIFY without data: 69 85 for a PIN in its delivery state that is not
    // blocked, else none (the personality's usual answer).
    std::optional<Response> pinStatus(const PinObject& pin) const;

private:
    SecretBytes value_;
};

}  // namespace sim
