/*
 * Decides whether a PIN still holds the configured delivery value. The constructor fixes that
 * value, falling back to six zero bytes when the option is absent or is not valid hex, and
 * pinStatus answers only while tries remain.
 */
#include "sim/card/personalities/TcosNullPin.h"

namespace sim {

TcosNullPin::TcosNullPin(const CardImage& image)
{
    const auto option = image.options.find("null-pin");
    Bytes configured;
    if (option != image.options.end() && parseHex(option->second, configured))
        value_ = SecretBytes(configured);
    else
        value_ = SecretBytes(Bytes(6, 0x00));
}

bool TcosNullPin::inDeliveryState(const PinObject& pin) const
{
    return pin.value.size() == value_.size() && pin.value.equals(value_.get().data(), value_.size());
}

std::optional<Response> TcosNullPin::pinStatus(const PinObject& pin) const
{
    if (pin.tries > 0 && inDeliveryState(pin))
        return Response(sw::conditionsNotSatisfied);
    return std::nullopt;
}

}  // namespace sim
