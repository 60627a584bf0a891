/*
 * Answers what commands ask about a powered card: what is selected, which PIN or key a reference
 * means here, and whether access is granted. It works on the image by reference, so used-up tries
 * are part of the card at once, while selections and verified marks live only in the session.
 * checkPin sets the marks that allowed relies on.
 */
#include "sim/card/CardSession.h"

#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <algorithm>

namespace sim {

CardSession::CardSession(CardImage& image, Personality& personality, Protocol protocol, std::uint8_t fileSizeTag)
    : image_(image), personality_(personality), protocol_(protocol), fileSizeTag_(fileSizeTag)
{
}

Response CardSession::iso(const Apdu& command) { return iso::process(*this, command); }

void CardSession::selectDf(const Path& df)
{
    currentDf_ = df;
    currentEf_.reset();
}

void CardSession::selectEf(const Path& ef)
{
    // The path must not be empty; 3F00/DF01/5015 makes 3F00/DF01 the current directory.
    currentDf_ = Path(ef.begin(), ef.end() - 1);
    currentEf_ = ef;
}

PinObject* CardSession::findPin(std::uint8_t reference, const Path& df)
{
    // For 3F00/DF01 this tries that directory, then 3F00, so a nearer PIN hides one with the same
    // reference higher up.
    for (std::size_t level = df.size(); level > 0; --level) {
        const Path dir(df.begin(), df.begin() + static_cast<std::ptrdiff_t>(level));
        for (PinObject& pin : image_.pins)
            if (pin.reference == reference && pin.df == dir)
                return &pin;
    }
    return nullptr;
}

// Marks are kept by address, so they hold only while image_.pins is neither resized nor reordered.
bool CardSession::isVerified(const PinObject& pin) const { return verified_.count(&pin) != 0; }

void CardSession::setVerified(const PinObject& pin, bool verified)
{
    if (verified)
        verified_.insert(&pin);
    else
        verified_.erase(&pin);
}

bool CardSession::pinValue(const PinObject& pin, const Bytes& presented, Bytes& value) const
{
    if (pin.blockLength == 0) {
        value = presented;
        return true;
    }
    if (presented.size() != pin.blockLength)
        return false;
    std::size_t n = presented.size();
    // With pad byte FF, 31 32 33 34 FF FF FF FF leaves 31 32 33 34.
    while (n > 0 && presented[n - 1] == pin.padByte)
        --n;
    value.assign(presented.begin(), presented.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
}

std::uint16_t CardSession::checkPin(PinObject& pin, const Bytes& presented)
{
    if (pin.tries <= 0)
        return sw::blocked;
    Bytes value;
    const bool fits = pinValue(pin, presented, value);
    const bool right = fits && pin.value.equals(value.data(), value.size());
    wipe(value);
    if (right) {
        pin.tries = pin.maxTries;
        setVerified(pin, true);
        return sw::ok;
    }
    // Bytes that do not fit the block format cost a try as well, and a failure takes back an
    // earlier verification. The status has one hex digit for the tries left, hence the cap at 15.
    --pin.tries;
    setVerified(pin, false);
    return static_cast<std::uint16_t>(0x63C0 | std::min(pin.tries, 15));
}

bool CardSession::allowed(const Access& access, const Path& df)
{
    switch (access.kind) {
    case Access::Always:
        return true;
    case Access::Never:
        return false;
    case Access::Pin: {
        const PinObject* pin = findPin(access.pinReference, df);
        return pin && isVerified(*pin);
    }
    }
    return false;
}

KeyObject* CardSession::findKey(const Bytes& reference, const Path& df)
{
    for (std::size_t level = df.size(); level > 0; --level) {
        const Path dir(df.begin(), df.begin() + static_cast<std::ptrdiff_t>(level));
        for (KeyObject& key : image_.keys)
            if (key.reference == reference && key.df == dir)
                return &key;
    }
    return nullptr;
}

void CardSession::setSelectedKey(Template t, KeyObject* key) { selected_[static_cast<int>(t)] = key; }

KeyObject* CardSession::selectedKey(Template t) const { return selected_[static_cast<int>(t)]; }

// The messaging layer is not touched here; Card::endSession ends it separately.
void CardSession::clearSecurityState()
{
    currentDf_ = Path{0x3F00};
    currentEf_.reset();
    verified_.clear();
    std::fill(std::begin(selected_), std::end(selected_), nullptr);
}

}  // namespace sim
