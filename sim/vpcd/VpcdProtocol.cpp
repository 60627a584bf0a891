#include "sim/vpcd/VpcdProtocol.h"

#include "sim/card/Card.h"

namespace sim::vpcd {

void Framer::feed(const std::uint8_t* data, std::size_t size)
{
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

bool Framer::next(Bytes& payload)
{
    const std::size_t available = buffer_.size() - start_;
    if (available < 2)
        return false;
    const std::size_t length = static_cast<std::size_t>(buffer_[start_]) << 8 | buffer_[start_ + 1];
    if (available < 2 + length)
        return false;
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + 2);
    payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
    start_ += 2 + length;
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    return true;
}

Bytes frame(const Bytes& payload)
{
    const std::size_t n = payload.size() > maxPayload ? maxPayload : payload.size();
    Bytes out;
    out.reserve(n + 2);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

Reply handle(Card& card, const Bytes& message)
{
    Reply reply;
    if (message.size() == 1) {
        Bytes atr;
        switch (message[0]) {
        case powerOff:
            card.powerOff();
            break;
        case powerOn:
            card.powerOn(atr);
            break;
        case reset:
            card.reset(atr);
            break;
        case atrRequest:
            reply.send = true;
            reply.payload = card.atr();
            break;
        default:
            break;  // unknown control messages get no answer, as vpcd expects none
        }
        return reply;
    }
    if (message.empty())
        return reply;
    Bytes answer;
    switch (card.transmit(message, answer)) {
    case Card::Result::Ok:
        // vpcd waits on for an answer of length 0: the only way to fail the exchange is to
        // drop the connection (the bridge connects again while the card is in).
        reply.send = !answer.empty();
        reply.drop = answer.empty();
        reply.payload = std::move(answer);
        break;
    case Card::Result::Removed:
    case Card::Result::NoCard:
    case Card::Result::NotPowered:  // vpcd powers the card before any APDU
        reply.drop = true;
        break;
    }
    return reply;
}

}  // namespace sim::vpcd
