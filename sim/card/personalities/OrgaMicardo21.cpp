// The "orga-micardo21" personality: an Orga Micardo 2.1 card on top of the ISO core.
//
// - ATR: row 0 of the basic-card-type table under T=0 (3B 6F 00 FF 00 68 D2 76 …), row 1
//   under T=1 (3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 …, offering T=0 and T=1).
// - FCIs give the file size under tag 85.
// - PINs travel as ASCII characters. A PIN the image stores in block form (ImageBuilder's
//   pinBlock, pad byte 00) is taken padded or not: VERIFY sends it bare, CHANGE REFERENCE DATA
//   and RESET RETRY COUNTER send every value padded to one common length (old and new, PUK and
//   new PIN: the data split in two halves). Plain PINs are the core's.
// - EF 00 16 (one record per PIN: tag 90 retry counter, tag 91 initialisation flag) follows the
//   PINs: a record read answers the live retry counter of the PIN that EF 00 15 of the same
//   directory names for that record (tag 83: PIN number, record number; a local PIN's number
//   without bit 7).
// - MSE SET names keys by tag 83 (80 keyId keyVersion in the Orga cards), PSO COMPUTE DIGITAL
//   SIGNATURE, INTERNAL AUTHENTICATE and PSO DECIPHER (indicator 00) are the core's.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint16_t pwdC = 0x0015;
constexpr std::uint16_t pwdD = 0x0016;

class OrgaMicardo21Personality : public Personality {
public:
    explicit OrgaMicardo21Personality(const CardImage&) {}

    Bytes atr(Protocol protocol) const override
    {
        if (protocol == Protocol::T0)
            return hex("3B 6F 00 FF 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00");
        return hex("3B FF 94 00 FF 80 B1 FE 45 1F 03 00 68 D2 76 00 00 28 FF 05 1E 31 80 00 90 00 23");
    }

    std::uint8_t fileSizeTag() const override { return 0x85; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if ((command.cla & 0xFC) != 0)
            return std::nullopt;
        switch (command.ins) {
        case 0x20:
            return verify(session, command);
        case 0x24:
            return changeReferenceData(session, command);
        case 0x2C:
            return resetRetryCounter(session, command);
        case 0xB2:
            return readRecord(session, command);
        default:
            return std::nullopt;
        }
    }

private:
    // A presented value in the stored form of a block PIN: its padding removed, padded again to
    // the block length. Values that cannot be a PIN of the block stay as they are (the core
    // refuses them).
    static Bytes blockForm(const PinObject& pin, Bytes presented)
    {
        if (pin.blockLength == 0)
            return presented;
        while (!presented.empty() && presented.back() == pin.padByte)
            presented.pop_back();
        if (presented.size() <= pin.blockLength)
            presented.resize(pin.blockLength, pin.padByte);
        return presented;
    }

    // The two halves of padded command data, each in the stored form of its PIN.
    static bool splitPadded(const PinObject& first, const PinObject& second, const Bytes& data, Bytes& out)
    {
        if (data.empty() || data.size() % 2 != 0)
            return false;
        const auto middle = data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2);
        Bytes a = blockForm(first, Bytes(data.begin(), middle));
        Bytes b = Bytes(middle, data.end());
        while (!b.empty() && b.back() == first.padByte)
            b.pop_back();
        b = blockForm(second, b);
        out = concat({a, b});
        wipe(a);
        wipe(b);
        return true;
    }

    static Response withData(CardSession& session, const Apdu& command, Bytes data,
                             Response (*run)(CardSession&, const Apdu&))
    {
        Apdu changed = command;
        changed.data = std::move(data);
        Response answer = run(session, changed);
        wipe(changed.data);
        return answer;
    }

    static std::optional<Response> verify(CardSession& session, const Apdu& command)
    {
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr || pin->blockLength == 0 || command.data.empty())
            return std::nullopt;
        return withData(session, command, blockForm(*pin, command.data), iso::verify);
    }

    static std::optional<Response> changeReferenceData(CardSession& session, const Apdu& command)
    {
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr || pin->blockLength == 0 || command.p1 != 0x00)
            return std::nullopt;
        Bytes data;
        if (!splitPadded(*pin, *pin, command.data, data))
            return Response(sw::wrongLength);
        return withData(session, command, std::move(data), iso::changeReferenceData);
    }

    static std::optional<Response> resetRetryCounter(CardSession& session, const Apdu& command)
    {
        PinObject* pin = session.findPin(command.p2);
        PinObject* puk = pin != nullptr && pin->pukReference ? session.findPin(*pin->pukReference, pin->df) : nullptr;
        if (puk == nullptr || puk->blockLength == 0)
            return std::nullopt;
        if (command.p1 == 0x01)
            return withData(session, command, blockForm(*puk, command.data), iso::resetRetryCounter);
        if (command.p1 != 0x00)
            return std::nullopt;
        Bytes data;
        if (!splitPadded(*puk, *pin, command.data, data))
            return Response(sw::wrongLength);
        return withData(session, command, std::move(data), iso::resetRetryCounter);
    }

    // READ RECORD of EF 00 16 with the live retry counter in tag 90.
    static std::optional<Response> readRecord(CardSession& session, const Apdu& command)
    {
        const FileNode* ef = session.currentEfNode();
        if (ef == nullptr || ef->fid != pwdD || command.p2 != 0x04)
            return std::nullopt;
        Response answer = iso::readRecord(session, command);
        if (answer.sw != sw::ok)
            return answer;
        const PinObject* pin = pinOfRecord(session, command.p1);
        if (pin == nullptr)
            return answer;
        // Simple TLVs of one-byte tags and lengths: the value of tag 90 becomes the counter.
        Bytes& record = answer.data;
        for (std::size_t i = 0; i + 1 < record.size(); i += 2 + record[i + 1]) {
            if (record[i] == 0x90 && record[i + 1] == 0x01 && i + 2 < record.size())
                record[i + 2] = static_cast<std::uint8_t>(std::clamp(pin->tries, 0, 255));
        }
        return answer;
    }

    // The PIN that EF 00 15 of the current directory names for a record number of EF 00 16.
    static const PinObject* pinOfRecord(CardSession& session, std::uint8_t recordNumber)
    {
        const FileNode* dir = session.currentDfNode();
        const FileNode* names = dir != nullptr ? dir->child(pwdC) : nullptr;
        if (names == nullptr)
            return nullptr;
        for (const Bytes& entry : names->records) {
            if (entry.size() < 4 || entry[0] != 0x83 || entry[1] != 0x02 || entry[3] != recordNumber)
                continue;
            for (const PinObject& pin : session.image().pins)
                if (pin.df == session.currentDf() && (pin.reference == entry[2] || pin.reference == (entry[2] | 0x80)))
                    return &pin;
        }
        return nullptr;
    }
};

}  // namespace

SIM_REGISTER_PERSONALITY(orgaMicardo21, "orga-micardo21", OrgaMicardo21Personality);

}  // namespace sim
