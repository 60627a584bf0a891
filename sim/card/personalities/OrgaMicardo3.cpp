// The "orga-micardo3" personality: a Micardo 3 health-professional card on top of the ISO core.
//
// Image options:
//   subtype  0, 1 or 2 (anything else: 2): the ATR of row 23, 24 or 25 of the basic-card-type table
//            ("MICARDO 3.0 x", "MICARDO 3.0 1.0", "MICARDO 3.2"); FCIs give the file size under
//            tag 81 on subtypes 0 and 1, under tag 80 on subtype 2
//   uid      hex bytes: GET DATA 00 CA 00 DA answers them; without the option it answers 6A 88
//            (the card's serial number is then only in EF 2F 02)
//
// - Only T=1 (the ATRs offer no other protocol).
// - PINs travel in ISO 9564 format-2 blocks: 2L, the L digits packed two per byte, F fill, 8
//   bytes. The image stores them as plain digit characters; an empty stored value is a PIN not
//   yet set, which CHANGE REFERENCE DATA sets from an empty old block (20 FF … FF). A block that
//   is not of this form is answered 6A 80.
// - MSE SET 41 AA takes the hash template (80 01 <algorithm>); MSE SET 41 B6 / 41 A4 / 41 B8
//   name the key by tag 84 (the core's). PSO COMPUTE DIGITAL SIGNATURE and INTERNAL
//   AUTHENTICATE are the core's; PSO DECIPHER takes the padding indicator 81.
// - EF 2F 05 is an ordinary file: the program reads and writes the PIN state there itself.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/personalities/FormatTwoPin.h"

namespace sim {
namespace {

class OrgaMicardo3Personality : public Personality {
public:
    explicit OrgaMicardo3Personality(const CardImage& image)
    {
        const auto subtypeOption = image.options.find("subtype");
        if (subtypeOption != image.options.end() && (subtypeOption->second == "0" || subtypeOption->second == "1"))
            subtype_ = subtypeOption->second[0] - '0';
        const auto uidOption = image.options.find("uid");
        if (uidOption != image.options.end())
            hasUid_ = parseHex(uidOption->second, uid_);
    }

    Bytes atr(Protocol) const override
    {
        switch (subtype_) {
        case 0:
            return hex("3B DF 95 FF 81 B1 FE 45 1F 03 00 6A D2 76 00 00 28 04 16 FF 00 00 00 90 00 B9");
        case 1:
            return hex("3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 11 00 31 BE 73 9E 21 53 00 90 00 D5");
        default:
            return hex("3B DF 96 FF 81 B1 FE 45 1F 03 00 64 04 05 06 00 31 BE 73 9E 21 53 00 90 00 C2");
        }
    }

    Protocol defaultProtocol() const override { return Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return subtype_ <= 1 ? 0x81 : 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if ((command.cla & 0xFC) != 0)
            return std::nullopt;
        switch (command.ins) {
        case 0xCA:
            if (command.p1p2() != 0x00DA)
                return std::nullopt;
            return hasUid_ ? Response(uid_, sw::ok) : Response(sw::referenceNotFound);
        case 0x20:
            return verify(session, command);
        case 0x24:
            return changeReferenceData(session, command);
        case 0x22:
            return hashTemplate(command);
        case 0x2A:
            return decipher(session, command);
        default:
            return std::nullopt;
        }
    }

private:
    static std::optional<Response> verify(CardSession& session, const Apdu& command)
    {
        if (command.data.empty())
            return std::nullopt;
        return formattwo::verify(session, command);
    }

    static std::optional<Response> changeReferenceData(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0x00)
            return std::nullopt;
        return formattwo::changeReferenceData(session, command);
    }

    // MSE SET of the hash template: 80 01 <algorithm>.
    static std::optional<Response> hashTemplate(const Apdu& command)
    {
        if (command.p1p2() != 0x41AA)
            return std::nullopt;
        Bytes algorithm;
        if (!iso::simpleTlvValue(command.data, 0x80, algorithm) || algorithm.size() != 1)
            return Response(sw::wrongData);
        return Response(sw::ok);
    }

    // PSO DECIPHER with the padding indicator 81, handed to the core as 00.
    static std::optional<Response> decipher(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() != 0x8086 || command.data.empty() || command.data[0] != 0x81)
            return std::nullopt;
        Apdu changed = command;
        changed.data[0] = 0x00;
        return iso::performSecurityOperation(session, changed);
    }

    int subtype_ = 2;
    bool hasUid_ = false;
    Bytes uid_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(orgaMicardo3, "orga-micardo3", OrgaMicardo3Personality);

}  // namespace sim
