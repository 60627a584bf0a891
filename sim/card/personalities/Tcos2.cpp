// The "tcos2" personality: a TCOS 2 card (SigG, NetKey, Datev, HessenPKI and Post cards) on top
// of the ISO core.
//
// - ATR: row 2 of the basic-card-type table (3B BA 14 00 81 31 86 5D …, T=1); with the image
//   option `atr-row 3` row 3 with other values in its two masked bytes (3B BA 96 00 81 31 86
//   5D 00 64 05 7B 02 03 31 80 90 00 7D).
// - FCIs give the file size under tag 81.
// - The null PIN: a PIN whose value is the null PIN is in its delivery state. VERIFY without
//   data answers 69 85 for it (else 69 83 blocked, 90 00 verified, 63 Cx); VERIFY with data
//   answers 69 85 too. CHANGE REFERENCE DATA with the null PIN as the old value sets the first
//   PIN (the core's). The null PIN is six 00 bytes, or the image option `null-pin HEX`.
// - 80 AA 01 00 / 80 AA 02 00: the file ids of the current directory's DFs / EFs.
// - Keys: PSO COMPUTE DIGITAL SIGNATURE (00 2A 9E 9A) signs with the signature key of the
//   current directory (the first key there with the sign use), without MSE SET. MSE SET
//   00 22 C1 B8 with tag 84 <keyId> chooses a key of that reference with the decipher or
//   authenticate use (in the current directory or above) for the next PSO 00 2A 86 80 (PKCS#1
//   type 1 signature of the data, answered with the byte 00 before it) or PSO DECIPHER
//   00 2A 80 84 (the cryptogram without padding indicator, PKCS#1 type 2). A key whose PIN is
//   not verified answers 69 82.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/personalities/TcosNullPin.h"

#include <algorithm>

namespace sim {
namespace {

class Tcos2Personality : public Personality {
public:
    explicit Tcos2Personality(const CardImage& image) : nullPin_(image)
    {
        const auto row = image.options.find("atr-row");
        atrRow3_ = row != image.options.end() && row->second == "3";
    }

    Bytes atr(Protocol) const override
    {
        if (atrRow3_)
            return hex("3B BA 96 00 81 31 86 5D 00 64 05 7B 02 03 31 80 90 00 7D");
        return hex("3B BA 14 00 81 31 86 5D 00 64 05 14 02 02 31 80 90 00 91");
    }

    std::uint8_t fileSizeTag() const override { return 0x81; }

    Response pinStatus(const CardSession& session, const PinObject& pin, bool verified) const override
    {
        if (std::optional<Response> delivery = nullPin_.pinStatus(pin))
            return *delivery;
        return Personality::pinStatus(session, pin, verified);
    }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x80 && command.ins == 0xAA)
            return listChildren(session, command);
        if (command.cla != 0x00)
            return std::nullopt;
        switch (command.ins) {
        case 0x20:
            return verify(session, command);
        case 0x22:
            return manageSecurityEnvironment(session, command);
        case 0x2A:
            return performSecurityOperation(session, command);
        default:
            return std::nullopt;
        }
    }

private:
    std::optional<Response> verify(CardSession& session, const Apdu& command) const
    {
        const PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr || command.data.empty() || pin->tries <= 0 || !nullPin_.inDeliveryState(*pin))
            return std::nullopt;
        return Response(sw::conditionsNotSatisfied);
    }

    static Response listChildren(CardSession& session, const Apdu& command)
    {
        if ((command.p1 != 0x01 && command.p1 != 0x02) || command.p2 != 0x00)
            return Response(sw::wrongP1P2);
        const bool directories = command.p1 == 0x01;
        Bytes ids;
        if (const FileNode* dir = session.currentDfNode())
            for (const FileNode& child : dir->children)
                if (child.isDf() == directories) {
                    ids.push_back(static_cast<std::uint8_t>(child.fid >> 8));
                    ids.push_back(static_cast<std::uint8_t>(child.fid));
                }
        return Response(std::move(ids), sw::ok);
    }

    static bool keyUsable(CardSession& session, const KeyObject& key)
    {
        if (!key.pinReference)
            return true;
        const PinObject* pin = session.findPin(*key.pinReference, key.df);
        return pin != nullptr && session.isVerified(*pin);
    }

    // MSE SET C1 B8: the key of tag 84 for the commands 86 80 and 80 84.
    static std::optional<Response> manageSecurityEnvironment(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0xC1 || command.p2 != 0xB8)
            return std::nullopt;
        Bytes reference;
        for (std::size_t i = 0; i + 1 < command.data.size();) {
            const std::size_t length = command.data[i + 1];
            if (length >= 0x80 || i + 2 + length > command.data.size())
                return Response(sw::wrongData);
            if (command.data[i] == 0x84)
                reference.assign(command.data.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                 command.data.begin() + static_cast<std::ptrdiff_t>(i + 2 + length));
            i += 2 + length;
        }
        const Path& current = session.currentDf();
        for (std::size_t level = current.size(); level > 0 && !reference.empty(); --level) {
            const Path dir(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(level));
            for (KeyObject& key : session.image().keys)
                if (key.df == dir && key.reference == reference && (key.decipher || key.authenticate)) {
                    session.setSelectedKey(CardSession::Template::Confidentiality, &key);
                    return Response(sw::ok);
                }
        }
        return Response(sw::referenceNotFound);
    }

    static std::optional<Response> performSecurityOperation(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x9E9A) {
            for (KeyObject& key : session.image().keys)
                if (key.df == session.currentDf() && key.sign) {
                    session.setSelectedKey(CardSession::Template::Signature, &key);
                    return session.iso(command);
                }
            return Response(sw::referenceNotFound);
        }
        const bool authenticate = command.p1p2() == 0x8680;
        if (!authenticate && command.p1p2() != 0x8084)
            return std::nullopt;
        KeyObject* key = session.selectedKey(CardSession::Template::Confidentiality);
        if (key == nullptr || !(authenticate ? key->authenticate : key->decipher))
            return Response(sw::conditionsNotSatisfied);
        if (!keyUsable(session, *key))
            return Response(sw::securityNotSatisfied);
        Bytes result;
        if (command.data.empty() ||
            !(authenticate ? key->key.signPkcs1(command.data, result) : key->key.decryptPkcs1(command.data, result)))
            return Response(sw::wrongData);
        if (authenticate)
            result.insert(result.begin(), 0x00);
        return Response(std::move(result), sw::ok);
    }

    bool atrRow3_ = false;
    TcosNullPin nullPin_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(tcos2, "tcos2", Tcos2Personality);

}  // namespace sim
