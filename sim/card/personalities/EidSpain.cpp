// The "eid-spain" personality: a Spanish national identity card on top of the ISO core.
//
// - ATR: row 29 of the basic-card-type table (3B 7F 38 00 00 00 6A 43 45 52 45 53 …), T=0 only.
// - EF FCIs: 6F { 85 05 01 00 00 <size, 2 bytes>, 83 <fid> } (the size in value bytes 3 and 4).
//   Under T=0 every answer with data to a command with data comes as 61 xx and GET RESPONSE.
// - SELECT 00 A4 00 00 02 00 00 answers 90 00 and changes nothing.
// - CHANGE REFERENCE DATA 90 24 00 <ref> with 01 <old length> <old PIN> <new length> <new PIN>.
// - The signature pair: 90 58 00 00 80 <block> keeps the 128-byte block; 90 5A 80 <key> 80
//   applies the private key <key> (its PIN verified) to it and announces the result with 61 80;
//   the following GET RESPONSE 00 C0 00 00 80 fetches it.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

namespace sim {
namespace {

class EidSpainPersonality : public Personality {
public:
    explicit EidSpainPersonality(const CardImage&) {}

    Bytes atr(Protocol) const override { return hex("3B 7F 38 00 00 00 6A 43 45 52 45 53 02 2C 34 03 10 03 90 00"); }
    Protocol defaultProtocol() const override { return Protocol::T0; }
    std::uint8_t fileSizeTag() const override { return 0x85; }

    Bytes fci(const CardSession& session, const FileNode& file) const override
    {
        if (file.isDf())
            return Personality::fci(session, file);
        const std::size_t size = iso::fileSize(file);
        const Bytes sizeValue{0x01, 0x00, 0x00, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        const Bytes fid{static_cast<std::uint8_t>(file.fid >> 8), static_cast<std::uint8_t>(file.fid)};
        return iso::tlv(0x6F, concat({iso::tlv(0x85, sizeValue), iso::tlv(0x83, fid), file.fciExtra}));
    }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x00 && command.ins == 0xC0 && !signature_.empty())
            return fetchSignature(command);
        signature_.clear();
        if (command.cla == 0x00 && command.ins == 0xA4 && command.p1 == 0x00 && command.data == Bytes{0x00, 0x00})
            return Response(sw::ok);
        if (command.cla != 0x90)
            return std::nullopt;
        switch (command.ins) {
        case 0x24:
            return changePin(session, command);
        case 0x58:
            return takeBlock(command);
        case 0x5A:
            return sign(session, command);
        default:
            return Response(sw::insNotSupported);
        }
    }

    void onReset(CardSession&) override
    {
        wipe(block_);
        signature_.clear();
    }

private:
    static Response changePin(CardSession& session, const Apdu& command)
    {
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr)
            return Response(sw::referenceNotFound);
        // 01 <old length> <old> <new length> <new>
        const Bytes& d = command.data;
        if (command.p1 != 0x00 || d.size() < 3 || d[0] != 0x01 || 2u + d[1] >= d.size() ||
            3u + d[1] + d[2u + d[1]] != d.size())
            return Response(sw::wrongLength);
        const std::size_t oldLength = d[1];
        Bytes oldValue(d.begin() + 2, d.begin() + static_cast<std::ptrdiff_t>(2 + oldLength));
        Bytes newValue(d.begin() + static_cast<std::ptrdiff_t>(3 + oldLength), d.end());
        std::uint16_t status = session.checkPin(*pin, oldValue);
        if (status == sw::ok) {
            if (newValue.size() < pin->minLength || newValue.size() > pin->maxLength)
                status = sw::wrongData;
            else
                pin->value = SecretBytes(newValue);
        }
        wipe(oldValue);
        wipe(newValue);
        return Response(status);
    }

    Response takeBlock(const Apdu& command)
    {
        if (command.p1 != 0x00 || command.p2 != 0x00)
            return Response(sw::wrongP1P2);
        if (command.data.size() != 128)
            return Response(sw::wrongLength);
        block_ = command.data;
        return Response(sw::ok);
    }

    Response sign(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0x80 || !command.hasLe || command.ne != 128)
            return Response(sw::wrongP1P2);
        KeyObject* key = session.findKey(Bytes{command.p2}, session.currentDf());
        if (key == nullptr)
            return Response(sw::referenceNotFound);
        if (!iso::keyUsable(session, *key))
            return Response(sw::securityNotSatisfied);
        if (block_.empty())
            return Response(sw::conditionsNotSatisfied);
        Bytes result;
        const bool done = key->key.privateOperation(block_, result);
        wipe(block_);
        if (!done)
            return Response(sw::wrongData);
        signature_ = std::move(result);
        return Response(static_cast<std::uint16_t>(0x6100 | (signature_.size() & 0xFF)));
    }

    Response fetchSignature(const Apdu& command)
    {
        if (command.p1 != 0x00 || command.p2 != 0x00 || !command.data.empty())
            return Response(sw::wrongP1P2);
        if (command.ne != signature_.size())
            return Response(static_cast<std::uint16_t>(0x6C00 | (signature_.size() & 0xFF)));
        Response answer(std::move(signature_), sw::ok);
        signature_.clear();
        return answer;
    }

    Bytes block_;
    Bytes signature_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(eidSpain, "eid-spain", EidSpainPersonality);

}  // namespace sim
