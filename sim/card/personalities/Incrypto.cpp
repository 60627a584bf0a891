// The "incrypto" personality: a Camerfirma Incrypto card on top of the ISO core.
//
// - ATR: row 31 of the basic-card-type table (3B FF 18 00 FF 81 31 FE 55 00 6B 02 09 …), T=1.
// - EF FCIs give the file size under tag 81 (the core's).
// - MSE SET for the confidentiality template comes with P1 F1 (00 22 F1 B8 03 83 01 <key>) and
//   is taken like P1 41; MSE RESTORE 00 22 F3 03 is the core's.
// - PSO DECIPHER 00 2A 80 86 00 <block> is the raw private operation of the chosen key on the
//   block (the program pads it), answered whole.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

namespace sim {
namespace {

class IncryptoPersonality : public Personality {
public:
    explicit IncryptoPersonality(const CardImage&) {}

    Bytes atr(Protocol) const override
    {
        return hex("3B FF 18 00 FF 81 31 FE 55 00 6B 02 09 02 00 01 01 01 44 53 44 10 31 80 92");
    }
    Protocol defaultProtocol() const override { return Protocol::T1; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla != 0x00)
            return std::nullopt;
        if (command.ins == 0x22 && command.p1 == 0xF1) {
            Apdu set = command;
            set.p1 = 0x41;
            return iso::manageSecurityEnvironment(session, set);
        }
        if (command.ins == 0x2A && command.p1p2() == 0x8086)
            return rawDecipher(session, command);
        return std::nullopt;
    }

private:
    static Response rawDecipher(CardSession& session, const Apdu& command)
    {
        KeyObject* key = session.selectedKey(CardSession::Template::Confidentiality);
        if (key == nullptr)
            return Response(sw::conditionsNotSatisfied);
        if (!iso::keyUsable(session, *key))
            return Response(sw::securityNotSatisfied);
        if (command.data.size() < 2 || command.data[0] != 0x00)
            return Response(sw::wrongData);
        Bytes result;
        if (!key->key.privateOperation(Bytes(command.data.begin() + 1, command.data.end()), result))
            return Response(sw::wrongData);
        return Response(std::move(result), sw::ok);
    }
};

}  // namespace

SIM_REGISTER_PERSONALITY(incrypto, "incrypto", IncryptoPersonality);

}  // namespace sim
