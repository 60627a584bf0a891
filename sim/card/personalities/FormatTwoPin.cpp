/*
 * Decodes PIN blocks into the digit characters the image stores, then passes them to the core's
 * VERIFY or, for a change, to the session's checkPin. Both commands share one decoder, so a
 * malformed block is refused before a PIN value is compared. The decoded digits sit in local
 * buffers that are wiped before the answer goes back.
 */
#include "sim/card/personalities/FormatTwoPin.h"

#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"

namespace sim {
namespace formattwo {

bool blockDigits(const Bytes& block, Bytes& digits)
{
    // The output is emptied before the block is read, so the two arguments must be different
    // objects.
    digits.clear();
    if (block.size() != blockLength || (block[0] & 0xF0) != 0x20)
        return false;
    const std::size_t count = block[0] & 0x0F;
    if (count > 2 * (blockLength - 1))
        return false;
    // Checks all 14 nibbles after the control byte: 24 12 34 FF FF FF FF FF has count 4, so
    // nibbles 0 to 3 give "1234" and 4 to 13 must be F.
    for (std::size_t i = 0; i < 2 * (blockLength - 1); ++i) {
        const std::uint8_t byte = block[1 + i / 2];
        const std::uint8_t nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        if (i < count ? nibble > 9 : nibble != 0x0F) {
            wipe(digits);
            return false;
        }
        if (i < count)
            digits.push_back(static_cast<std::uint8_t>('0' + nibble));
    }
    return true;
}

Response verify(CardSession& session, const Apdu& command)
{
    Apdu plain = command;
    if (!blockDigits(command.data, plain.data))
        return Response(sw::wrongData);
    Response answer = iso::verify(session, plain);
    wipe(plain.data);
    return answer;
}

Response changeReferenceData(CardSession& session, const Apdu& command)
{
    PinObject* pin = session.findPin(command.p2);
    if (pin == nullptr)
        return Response(sw::referenceNotFound);
    if (command.data.size() != 2 * blockLength)
        return Response(sw::wrongLength);
    if (pin->tries <= 0)
        return Response(sw::blocked);
    Bytes oldDigits;
    Bytes newDigits;
    const auto middle = command.data.begin() + static_cast<std::ptrdiff_t>(blockLength);
    std::uint16_t status = sw::wrongData;
    // Decoding both blocks first means a malformed new block ends in wrongData without the old PIN
    // being compared.
    if (blockDigits(Bytes(command.data.begin(), middle), oldDigits) &&
        blockDigits(Bytes(middle, command.data.end()), newDigits)) {
        status = session.checkPin(*pin, oldDigits);
        if (status == sw::ok && (newDigits.size() < pin->minLength || newDigits.size() > pin->maxLength))
            status = sw::wrongData;
        if (status == sw::ok) {
            pin->value = SecretBytes(newDigits);
            pin->tries = pin->maxTries;
        }
    }
    wipe(oldDigits);
    wipe(newDigits);
    return Response(status);
}

}  // namespace formattwo
}  // namespace sim
