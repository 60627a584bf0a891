// The "gemplus" personality: a Gemplus card on top of the ISO core.
//
// - ATR: row 6 of the basic-card-type table (3B A7 00 40 18 80 65 A2 08 01 01 52), T=0.
// - FCIs begin with the object 85 of 8 value bytes: kind (01 DF, 02 EF), 00, the file id, 00 00
//   and the file size in bytes 6 and 7; a file's fciExtra follows it.
// - VERIFY is the core's; PINs are stored in 8-byte blocks padded with FF (ImageBuilder's
//   pinBlock(8, 0xFF)).
// - 80 24 00 <ref> 08: CHANGE REFERENCE DATA with the old and the new PIN as packed digits,
//   4 bytes each (high nibble first, F after the last digit).
// - 80 A6 0A 77 00 prepares the key 00 of the current directory (or above) for one private-key
//   operation; 80 1C 00 FF 80 <128 bytes> runs it on the block given last byte first and answers
//   the result last byte first. The key's PIN must be verified.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::size_t pinBlock = 8;
constexpr std::size_t rsaBlock = 128;

// Packed digits: two per byte, high nibble first, F after the last digit (and every nibble after
// it F). False for anything else.
bool unpackDigits(const std::uint8_t* packed, std::size_t count, Bytes& digits)
{
    digits.clear();
    bool ended = false;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        const std::uint8_t nibble = i % 2 == 0 ? packed[i / 2] >> 4 : packed[i / 2] & 0x0F;
        if (nibble == 0x0F) {
            ended = true;
            continue;
        }
        if (ended || nibble > 9) {
            wipe(digits);
            return false;
        }
        digits.push_back(static_cast<std::uint8_t>('0' + nibble));
    }
    return true;
}

class GemplusPersonality : public Personality {
public:
    explicit GemplusPersonality(const CardImage&) {}

    Bytes atr(Protocol) const override { return hex("3B A7 00 40 18 80 65 A2 08 01 01 52"); }
    Protocol defaultProtocol() const override { return Protocol::T0; }
    std::uint8_t fileSizeTag() const override { return 0x85; }

    Bytes fci(const CardSession&, const FileNode& file) const override
    {
        const std::size_t size = iso::fileSize(file);
        const Bytes head = iso::tlv(0x85, Bytes{static_cast<std::uint8_t>(file.isDf() ? 0x01 : 0x02), 0x00,
                                                static_cast<std::uint8_t>(file.fid >> 8),
                                                static_cast<std::uint8_t>(file.fid), 0x00, 0x00,
                                                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
        return concat({head, file.fciExtra});
    }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla != 0x80)
            return std::nullopt;
        switch (command.ins) {
        case 0x24:
            return changePacked(session, command);
        case 0xA6:
            prepared_ = command.p1p2() == 0x0A77;
            return Response(prepared_ ? sw::ok : sw::wrongP1P2);
        case 0x1C:
            return privateOperation(session, command);
        default:
            return Response(sw::insNotSupported);
        }
    }

    void onReset(CardSession&) override { prepared_ = false; }

private:
    static Response changePacked(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0x00)
            return Response(sw::wrongP1P2);
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr)
            return Response(sw::referenceNotFound);
        if (command.data.size() != pinBlock)
            return Response(sw::wrongLength);
        Bytes oldValue;
        Bytes newValue;
        if (!unpackDigits(command.data.data(), pinBlock / 2, oldValue) ||
            !unpackDigits(command.data.data() + pinBlock / 2, pinBlock / 2, newValue)) {
            wipe(oldValue);
            return Response(sw::wrongData);
        }
        // The stored form of the old value: padded to the PIN's block.
        Bytes presented = oldValue;
        if (pin->blockLength != 0 && presented.size() < pin->blockLength)
            presented.resize(pin->blockLength, pin->padByte);
        std::uint16_t status = session.checkPin(*pin, presented);
        if (status == sw::ok) {
            if (newValue.size() < pin->minLength || newValue.size() > pin->maxLength) {
                status = sw::wrongData;
            } else {
                pin->value = SecretBytes(newValue);
                pin->tries = pin->maxTries;
            }
        }
        wipe(oldValue);
        wipe(newValue);
        wipe(presented);
        return Response(status);
    }

    Response privateOperation(CardSession& session, const Apdu& command)
    {
        const bool prepared = prepared_;
        prepared_ = false;
        if (!prepared)
            return Response(sw::conditionsNotSatisfied);
        if (command.p1p2() != 0x00FF || command.data.size() != rsaBlock)
            return Response(sw::wrongLength);
        KeyObject* key = session.findKey(Bytes{0x00}, session.currentDf());
        if (key == nullptr)
            return Response(sw::referenceNotFound);
        if (key->pinReference) {
            const PinObject* pin = session.findPin(*key->pinReference, key->df);
            if (pin == nullptr || !session.isVerified(*pin))
                return Response(sw::securityNotSatisfied);
        }
        Bytes block(command.data.rbegin(), command.data.rend());
        Bytes result;
        if (!key->key.privateOperation(block, result))
            return Response(sw::wrongData);
        std::reverse(result.begin(), result.end());
        return Response(std::move(result), sw::ok);
    }

    bool prepared_ = false;
};

}  // namespace

SIM_REGISTER_PERSONALITY(gemplus, "gemplus", GemplusPersonality);

}  // namespace sim
