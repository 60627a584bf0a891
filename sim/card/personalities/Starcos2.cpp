// The "starcos2" personality: a STARCOS 2 card on top of the ISO core.
//
// - ATR: row 5 of the basic-card-type table (3B B7 94 00 81 31 FE 65 "SPK23" 90 00 D1) under
//   either protocol. In process the image's protocol decides how the card answers: T=0 style
//   (data of a case 1 or 3 command announced with 61 xx) or T=1 style (the data always comes
//   with the status word, also to a command without Le). Through pcscd the ATR offers T=1 only.
// - FCIs give the file size under tag 80.
// - 80 F6 00 00 [Le]: the serial number (image option "serial", hex).
// - 80 F2 00 <ref> 01: the retry counter of a PIN in the low nibble (the high nibble holds the
//   most tries).
// - 80 30 80 00 06 C1 04 00 00 00 01: record 1 of EF EF 10 in the current directory becomes
//   00 00 00 00 (the PIN is initialised).
// - MSE SET 00 22 81 B6 / 41 A4 / 81 B8 name the key by tag 84 (the core's). PSO HASH
//   00 2A 90 81 14 takes a SHA-1 hash, which PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A then
//   signs as a PKCS#1 SHA-1 DigestInfo; INTERNAL AUTHENTICATE 00 88 10 00 signs its data with
//   the authentication key; PSO DECIPHER is the core's.
// - PINs are stored in 8-byte blocks padded with 00 (ImageBuilder's pinBlock(8, 0x00)).
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint16_t pinStateFile = 0xEF10;

class Starcos2Personality : public Personality {
public:
    explicit Starcos2Personality(const CardImage& image)
    {
        const auto option = image.options.find("serial");
        if (option == image.options.end() || !parseHex(option->second, serial_))
            serial_ = hex("10 20 30 40 50 60 70 80");
    }

    Bytes atr(Protocol) const override { return hex("3B B7 94 00 81 31 FE 65 53 50 4B 32 33 90 00 D1"); }
    std::uint8_t fileSizeTag() const override { return 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        Response answer = answerTo(session, command);
        answer.dataWithoutLe = true;
        return answer;
    }

    void onReset(CardSession&) override { hash_.clear(); }

private:
    Response answerTo(CardSession& session, const Apdu& command)
    {
        if (command.cla == 0x80) {
            switch (command.ins) {
            case 0xF6:
                return command.p1p2() == 0x0000 && command.data.empty() ? Response(serial_, sw::ok)
                                                                         : Response(sw::wrongP1P2);
            case 0xF2:
                return retryCounter(session, command);
            case 0x30:
                return pinInitialised(session, command);
            default:
                return Response(sw::insNotSupported);
            }
        }
        if (command.cla == 0x00 && command.ins == 0x2A && command.p1p2() == 0x9081) {
            if (command.data.size() != 20)
                return Response(sw::wrongLength);
            hash_ = command.data;
            return Response(sw::ok);
        }
        if (command.cla == 0x00 && command.ins == 0x2A && command.p1p2() == 0x9E9A)
            return signHash(session);
        if (command.cla == 0x00 && command.ins == 0x88 && command.p1p2() == 0x1000) {
            Apdu authenticate = command;
            authenticate.p1 = 0x00;
            return iso::internalAuthenticate(session, authenticate);
        }
        return session.iso(command);
    }

    static Response retryCounter(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0x00)
            return Response(sw::wrongP1P2);
        const PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr)
            return Response(sw::referenceNotFound);
        const int tries = std::clamp(pin->tries, 0, 15);
        const int most = std::clamp(pin->maxTries, 0, 15);
        return Response(Bytes{static_cast<std::uint8_t>(most << 4 | tries)}, sw::ok);
    }

    static Response pinInitialised(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() != 0x8000)
            return Response(sw::wrongP1P2);
        if (command.data != hex("C1 04 00 00 00 01"))
            return Response(sw::wrongData);
        FileNode* dir = session.currentDfNode();
        FileNode* state = dir != nullptr ? dir->child(pinStateFile) : nullptr;
        if (state == nullptr || state->records.empty())
            return Response(sw::fileNotFound);
        state->records[0] = Bytes{0x00, 0x00, 0x00, 0x00};
        return Response(sw::ok);
    }

    // The hash of PSO HASH as a SHA-1 DigestInfo, signed with the signature key.
    Response signHash(CardSession& session)
    {
        const Bytes hash = hash_;
        hash_.clear();
        KeyObject* key = session.selectedKey(CardSession::Template::Signature);
        if (key == nullptr || hash.empty())
            return Response(sw::conditionsNotSatisfied);
        if (key->pinReference) {
            const PinObject* pin = session.findPin(*key->pinReference, key->df);
            if (pin == nullptr || !session.isVerified(*pin))
                return Response(sw::securityNotSatisfied);
        }
        Bytes signature;
        if (!key->key.signPkcs1(concat({hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"), hash}), signature))
            return Response(sw::wrongData);
        return Response(std::move(signature), sw::ok);
    }

    Bytes serial_;
    Bytes hash_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(starcos2, "starcos2", Starcos2Personality);

}  // namespace sim
