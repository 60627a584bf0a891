// The "cardos43" personality: a CardOS 4.3 card on top of the ISO core.
//
// - ATR of row 21 of the basic-card-type table (3B F2 18 00 02 C1 0A 31 FE 55 C8 07 76), T=1;
//   FCIs give the file size under tag 80.
// - Transport PINs: F0 stands for the PINs and PUKs of the MF side (references without bit 7),
//   F1 for those with bit 7. Once the transport PIN is verified, CHANGE REFERENCE DATA P1 01
//   (the new value alone) sets such a PIN without its own verification, and RESET RETRY COUNTER
//   00 2C 03 <ref> without data gives it back all its tries.
// - 80 32 00 00 01 <n>: INCREASE adds n to record 1 of the current record file (big-endian);
//   98 50 on overflow, 69 86 without a current EF, 69 81 for a transparent one.
// - 80 16 01 00 00 / 80 16 00 00 00: one object 6F 04 86 02 <fid> per EF / DF of the current
//   directory.
// - GET DATA 00 CA 01 81: the image option `uid` (hex); 6A 88 without it. GET DATA 00 CA 01 82:
//   the operating-system version C8 07 (CardOS M4.3, the version bytes of the ATR), as drivers
//   ask it to tell the CardOS versions apart. GET DATA 00 CA 01 8D: the data field length the
//   card takes, 04 00 (our value: the simulator takes extended lengths). Other GET DATA objects
//   are the core's.
// - 00 22 03 01 forgets the chosen keys. MSE SET 41 A4 (key by tag 83), 01 B8 and C1 B8 (key
//   by tag 83 or 84) choose the key of the next PSO 00 2A 80 86 or 00 2A 86 80, whose data is
//   the padding indicator 00 and a block of the key's size: a PKCS#1 type 1 block is signed as
//   it is (raw private operation), anything else is deciphered (PKCS#1 type 2 removed).
// - PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A without MSE SET signs with the first signature key
//   of the current directory; 20 bytes of data are a SHA-1 hash, which the card puts into its
//   DigestInfo first.
// - A key whose PIN is not verified answers 69 82. Reset forgets the chosen key.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

namespace sim {
namespace {

constexpr std::uint16_t overflow = 0x9850;

class Cardos43Personality : public Personality {
public:
    explicit Cardos43Personality(const CardImage& image)
    {
        const auto uid = image.options.find("uid");
        hasUid_ = uid != image.options.end() && parseHex(uid->second, uid_);
    }

    Bytes atr(Protocol) const override { return hex("3B F2 18 00 02 C1 0A 31 FE 55 C8 07 76"); }
    Protocol defaultProtocol() const override { return Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x80 && command.ins == 0x32)
            return increase(session, command);
        if (command.cla == 0x80 && command.ins == 0x16)
            return listChildren(session, command);
        if (command.cla != 0x00)
            return std::nullopt;
        switch (command.ins) {
        case 0xCA:
            if (command.p1p2() == 0x0182)
                return Response(hex("C8 07"), sw::ok);
            if (command.p1p2() == 0x018D)
                return Response(hex("04 00"), sw::ok);
            if (command.p1p2() != 0x0181)
                return std::nullopt;
            return hasUid_ ? Response(uid_, sw::ok) : Response(sw::referenceNotFound);
        case 0x24:
            return command.p1 == 0x01 ? underTransportPin(session, command, [&] { return session.iso(command); })
                                      : std::nullopt;
        case 0x2C:
            return command.p1 == 0x03 && command.data.empty() ? resetTries(session, command) : std::nullopt;
        case 0x22:
            return manageSecurityEnvironment(session, command);
        case 0x2A:
            return performSecurityOperation(session, command);
        default:
            return std::nullopt;
        }
    }

    void onReset(CardSession&) override { chosen_ = nullptr; }

private:
    // The transport PIN that stands for a PIN or PUK, verified.
    static bool transportVerified(CardSession& session, std::uint8_t reference)
    {
        const PinObject* transport = session.findPin((reference & 0x80) != 0 ? 0xF1 : 0xF0);
        return transport != nullptr && transport != session.findPin(reference) && session.isVerified(*transport);
    }

    // The core's command with the PIN taken as verified when its transport PIN is.
    template <class Work>
    static std::optional<Response> underTransportPin(CardSession& session, const Apdu& command, Work work)
    {
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr || session.isVerified(*pin) || !transportVerified(session, command.p2))
            return std::nullopt;
        session.setVerified(*pin, true);
        Response answer = work();
        if (PinObject* after = session.findPin(command.p2))
            session.setVerified(*after, false);
        return answer;
    }

    static std::optional<Response> resetTries(CardSession& session, const Apdu& command)
    {
        PinObject* pin = session.findPin(command.p2);
        if (pin == nullptr)
            return Response(sw::referenceNotFound);
        if (!transportVerified(session, command.p2))
            return std::nullopt;
        pin->tries = pin->maxTries;
        return Response(sw::ok);
    }

    static Response increase(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() != 0x0000 || command.data.empty())
            return Response(sw::wrongP1P2);
        FileNode* ef = session.currentEfNode();
        if (ef == nullptr)
            return Response(sw::noCurrentEf);
        if (!ef->isRecordFile())
            return Response(sw::incompatibleFile);
        if (ef->records.empty() || ef->records[0].empty())
            return Response(sw::recordNotFound);
        Bytes& record = ef->records[0];
        unsigned carry = 0;
        for (std::size_t i = 0; i < record.size(); ++i) {
            const std::size_t at = record.size() - 1 - i;
            const unsigned added = i < command.data.size() ? command.data[command.data.size() - 1 - i] : 0;
            const unsigned sum = record[at] + added + carry;
            record[at] = static_cast<std::uint8_t>(sum);
            carry = sum >> 8;
        }
        return Response(carry != 0 ? overflow : sw::ok);
    }

    static Response listChildren(CardSession& session, const Apdu& command)
    {
        if ((command.p1 != 0x00 && command.p1 != 0x01) || command.p2 != 0x00)
            return Response(sw::wrongP1P2);
        const bool directories = command.p1 == 0x00;
        Bytes objects;
        if (const FileNode* dir = session.currentDfNode())
            for (const FileNode& child : dir->children)
                if (child.isDf() == directories) {
                    const Bytes object = {0x6F, 0x04, 0x86, 0x02, static_cast<std::uint8_t>(child.fid >> 8),
                                          static_cast<std::uint8_t>(child.fid)};
                    objects.insert(objects.end(), object.begin(), object.end());
                }
        return Response(std::move(objects), sw::ok);
    }

    std::optional<Response> manageSecurityEnvironment(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x0301) {
            chosen_ = nullptr;
            return Response(sw::ok);
        }
        const bool authentication = command.p1p2() == 0x41A4;
        if (!authentication && command.p1p2() != 0x01B8 && command.p1p2() != 0xC1B8)
            return std::nullopt;
        Bytes reference;
        if (!iso::simpleTlvValue(command.data, 0x83, reference) && !iso::simpleTlvValue(command.data, 0x84, reference))
            return Response(sw::wrongData);
        KeyObject* key = session.findKey(reference, session.currentDf());
        if (key == nullptr)
            return Response(sw::referenceNotFound);
        if (!(authentication ? key->authenticate : key->decipher || key->authenticate))
            return Response(sw::referenceNotUsable);
        chosen_ = key;
        return Response(sw::ok);
    }

    std::optional<Response> performSecurityOperation(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x9E9A)
            return signHash(session, command);
        if (command.p1p2() != 0x8086 && command.p1p2() != 0x8680)
            return std::nullopt;
        if (chosen_ == nullptr)
            return Response(sw::conditionsNotSatisfied);
        if (!iso::keyUsable(session, *chosen_))
            return Response(sw::securityNotSatisfied);
        if (command.data.size() < 2 || command.data[0] != 0x00)
            return Response(sw::wrongData);
        const Bytes block(command.data.begin() + 1, command.data.end());
        Bytes result;
        const bool signing = block.size() > 2 && block[0] == 0x00 && block[1] == 0x01;
        if (!(signing ? chosen_->key.privateOperation(block, result) : chosen_->key.decryptPkcs1(block, result)))
            return Response(sw::wrongData);
        return Response(std::move(result), sw::ok);
    }

    static Response signHash(CardSession& session, const Apdu& command)
    {
        for (KeyObject& key : session.image().keys) {
            if (key.df != session.currentDf() || !key.sign)
                continue;
            if (!iso::keyUsable(session, key))
                return Response(sw::securityNotSatisfied);
            Bytes data = command.data;
            if (data.size() == 20) {
                Bytes prefix = hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14");
                data.insert(data.begin(), prefix.begin(), prefix.end());
            }
            Bytes signature;
            if (data.empty() || !key.key.signPkcs1(data, signature))
                return Response(sw::wrongData);
            return Response(std::move(signature), sw::ok);
        }
        return Response(sw::referenceNotFound);
    }

    bool hasUid_ = false;
    Bytes uid_;
    KeyObject* chosen_ = nullptr;
};

}  // namespace

SIM_REGISTER_PERSONALITY(cardos43, "cardos43", Cardos43Personality);

}  // namespace sim
