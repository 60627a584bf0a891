// The "ecard-g2" personality: an Austrian e-card of generation 2 on top of the ISO core.
//
// - ATR: row 30 of the basic-card-type table (3B BD 18 00 81 31 FE 45 80 51 02 67 …), T=1.
// - EF FCIs give the file size under tag 80.
// - VERIFY without data: 69 84 for a PIN still in its transport state (the image option
//   "transport-pins" lists their references in hex, e.g. "81"), otherwise the core's answer
//   (63 Cx, 69 83 when blocked, 90 00 when verified). PINs are stored as the 8-byte blocks the
//   card receives (ISO 9564 format 2), so VERIFY and CHANGE REFERENCE DATA are the core's.
// - PSO HASH 00 2A 90 A0 with 90 14 <SHA-1 hash> keeps the hash; PSO COMPUTE DIGITAL SIGNATURE
//   without data (00 2A 9E 9A 00) signs the SHA-1 DigestInfo of that hash with the key MSE SET
//   chose (tag 84); with data it is the core's.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <algorithm>

namespace sim {
namespace {

class ECardAtG2Personality : public Personality {
public:
    explicit ECardAtG2Personality(const CardImage& image)
    {
        const auto it = image.options.find("transport-pins");
        if (it != image.options.end())
            parseHex(it->second, transportPins_);
    }

    Bytes atr(Protocol) const override
    {
        return hex("3B BD 18 00 81 31 FE 45 80 51 02 67 04 14 B1 01 01 02 00 81 05 3D");
    }
    Protocol defaultProtocol() const override { return Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return 0x80; }

    Response pinStatus(const CardSession& session, const PinObject& pin, bool verified) const override
    {
        if (std::find(transportPins_.begin(), transportPins_.end(), pin.reference) != transportPins_.end())
            return Response(sw::referenceNotUsable);
        return Personality::pinStatus(session, pin, verified);
    }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla != 0x00 || command.ins != 0x2A)
            return std::nullopt;
        if (command.p1p2() == 0x90A0)
            return takeHash(command);
        if (command.p1p2() == 0x9E9A && command.data.empty())
            return signHash(session);
        return std::nullopt;
    }

    void onReset(CardSession&) override { hash_.clear(); }

private:
    Response takeHash(const Apdu& command)
    {
        if (command.data.size() != 22 || command.data[0] != 0x90 || command.data[1] != 0x14)
            return Response(sw::wrongData);
        hash_.assign(command.data.begin() + 2, command.data.end());
        return Response(sw::ok);
    }

    Response signHash(CardSession& session)
    {
        KeyObject* key = session.selectedKey(CardSession::Template::Signature);
        if (key == nullptr || hash_.empty())
            return Response(sw::conditionsNotSatisfied);
        if (!iso::keyUsable(session, *key))
            return Response(sw::securityNotSatisfied);
        const Bytes digestInfo = concat({hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"), hash_});
        hash_.clear();
        Bytes signature;
        if (!key->key.signPkcs1(digestInfo, signature))
            return Response(sw::wrongData);
        return Response(std::move(signature), sw::ok);
    }

    Bytes transportPins_;
    Bytes hash_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(ecardAtG2, "ecard-g2", ECardAtG2Personality);

}  // namespace sim
