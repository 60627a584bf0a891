// The "seccos" personality: a SECCOS card (the ZKA test card) on top of the ISO core.
//
// Image options:
//   atr-row     19: the ATR of row 19 of the basic-card-type table ("CARD_TYP_SECCOS"); anything
//               else row 8 ("CARD_TYP_SECCOS_D62")
//   block-pins  the PIN references (hex) that travel in ISO 9564 format-2 blocks; default 81
//   key-uses    how many key operations (signature, INTERNAL AUTHENTICATE, PSO DECIPHER) the
//               card makes; after that every one answers 69 84 (our trigger for a key whose use
//               is exhausted); without the option no limit
//
// - T=1 only; FCIs give the file size under tag 80.
// - A block PIN: VERIFY 08 <2L, digits packed, F fill>, CHANGE REFERENCE DATA with two such
//   blocks (the image stores the digits; anything not of this form is 6A 80). Other PINs are the
//   core's (characters, unpadded).
// - READ RECORD of an EF 00 16 whose record begins with a PIN reference answers that PIN's live
//   retry counter in the record's second byte.
// - The signature: MSE SET 41 B6 with 80 01 12 (SHA-1) or, after MSE SET 41 AA with the hash
//   template 89 02 14 <hash>, with the signature template 89 03 13 23 <hash> (hash 10 SHA-1,
//   20 RIPEMD-160, 30 SHA-256, 40 SHA-384, 50 SHA-512) chooses the signature key of the current
//   directory; PSO HASH 00 2A 90 A0 takes 90 <L> <hash> of that length; PSO COMPUTE DIGITAL
//   SIGNATURE 00 2A 9E 9A without data signs the DigestInfo of the hash (PKCS#1 type 1).
// - MSE SET 41 A4 / 41 B8 name the key by tag 84 (the core's; tags 80 and 89 are not looked
//   at); INTERNAL AUTHENTICATE is the core's; PSO DECIPHER takes the padding indicator 81.
// - Reset forgets the hash and its algorithm.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"
#include "sim/card/personalities/FormatTwoPin.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace sim {
namespace {

struct SeccosHash {
    std::uint8_t code;
    std::size_t length;
    const char* prefix;
};

constexpr SeccosHash seccosHashes[] = {
    {0x10, 20, "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"},
    {0x20, 20, "30 21 30 09 06 05 2B 24 03 02 01 05 00 04 14"},
    {0x30, 32, "30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20"},
    {0x40, 48, "30 41 30 0D 06 09 60 86 48 01 65 03 04 02 02 05 00 04 30"},
    {0x50, 64, "30 51 30 0D 06 09 60 86 48 01 65 03 04 02 03 05 00 04 40"},
};

const SeccosHash* hashOfCode(std::uint8_t code)
{
    for (const SeccosHash& hash : seccosHashes)
        if (hash.code == code)
            return &hash;
    return nullptr;
}

class SeccosPersonality : public Personality {
public:
    explicit SeccosPersonality(const CardImage& image)
    {
        const auto row = image.options.find("atr-row");
        atrRow19_ = row != image.options.end() && row->second == "19";
        Bytes references = {0x81};
        const auto blocks = image.options.find("block-pins");
        if (blocks != image.options.end() && !parseHex(blocks->second, references))
            references.clear();
        blockPins_.insert(references.begin(), references.end());
        const auto uses = image.options.find("key-uses");
        if (uses != image.options.end())
            keyUses_ = std::atoi(uses->second.c_str());
    }

    Bytes atr(Protocol) const override
    {
        if (atrRow19_)
            return hex("3B EF 00 FF 81 31 FE 45 65 63 0D 07 63 07 64 00 0D 90 73 04 00 06 15 E6");
        return hex("3B FF 18 00 FF 81 31 FE 45 65 63 11 06 62 02 80 00 11 15 40 05 16 06 13 A0");
    }

    Protocol defaultProtocol() const override { return Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla != 0x00)
            return std::nullopt;
        switch (command.ins) {
        case 0x20:
            return verify(session, command);
        case 0x24:
            return changeReferenceData(session, command);
        case 0xB2:
            return readRecord(session, command);
        case 0x22:
            return manageSecurityEnvironment(session, command);
        case 0x2A:
            return performSecurityOperation(session, command);
        case 0x88:
            return useKey(session, command);
        default:
            return std::nullopt;
        }
    }

    void onReset(CardSession&) override { forget(); }

private:
    void forget()
    {
        hashTemplate_ = nullptr;
        hash_ = nullptr;
        hashValue_.clear();
    }

    bool isBlockPin(std::uint8_t reference) const { return blockPins_.count(reference) != 0; }

    std::optional<Response> verify(CardSession& session, const Apdu& command) const
    {
        if (command.data.empty() || !isBlockPin(command.p2))
            return std::nullopt;
        return formattwo::verify(session, command);
    }

    std::optional<Response> changeReferenceData(CardSession& session, const Apdu& command) const
    {
        if (command.p1 != 0x00 || !isBlockPin(command.p2))
            return std::nullopt;
        return formattwo::changeReferenceData(session, command);
    }

    // READ RECORD of EF 00 16: the second byte is the live counter of the PIN the first names.
    static std::optional<Response> readRecord(CardSession& session, const Apdu& command)
    {
        const FileNode* ef = session.currentEfNode();
        if (ef == nullptr || ef->fid != 0x0016)
            return std::nullopt;
        Response answer = iso::readRecord(session, command);
        if (answer.sw != sw::ok || answer.data.size() < 2)
            return answer;
        if (const PinObject* pin = session.findPin(answer.data[0]))
            answer.data[1] = static_cast<std::uint8_t>(std::clamp(pin->tries, 0, 255));
        return answer;
    }

    std::optional<Response> manageSecurityEnvironment(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x41AA) {
            forget();
            Bytes descriptor;
            if (!iso::simpleTlvValue(command.data, 0x89, descriptor) || descriptor.size() != 2 ||
                descriptor[0] != 0x14 || hashOfCode(descriptor[1]) == nullptr)
                return Response(sw::wrongData);
            hashTemplate_ = hashOfCode(descriptor[1]);
            return Response(sw::ok);
        }
        if (command.p1p2() != 0x41B6)
            return std::nullopt;
        const SeccosHash* chosen = nullptr;
        Bytes value;
        if (iso::simpleTlvValue(command.data, 0x80, value) && value == Bytes{0x12})
            chosen = hashOfCode(0x10);
        else if (iso::simpleTlvValue(command.data, 0x89, value) && value.size() == 3 && value[0] == 0x13 &&
                 value[1] == 0x23 && hashTemplate_ != nullptr && hashTemplate_->code == value[2])
            chosen = hashTemplate_;
        forget();
        if (chosen == nullptr)
            return Response(sw::wrongData);
        for (KeyObject& key : session.image().keys)
            if (key.df == session.currentDf() && key.sign) {
                session.setSelectedKey(CardSession::Template::Signature, &key);
                hash_ = chosen;
                return Response(sw::ok);
            }
        return Response(sw::referenceNotFound);
    }

    std::optional<Response> performSecurityOperation(CardSession& session, const Apdu& command)
    {
        if (command.p1p2() == 0x90A0) {
            Bytes hash;
            if (hash_ == nullptr)
                return Response(sw::conditionsNotSatisfied);
            if (!iso::simpleTlvValue(command.data, 0x90, hash) || hash.size() != hash_->length)
                return Response(sw::wrongData);
            hashValue_ = hash;
            return Response(sw::ok);
        }
        if (command.p1p2() == 0x9E9A) {
            if (!command.data.empty())
                return Response(sw::wrongLength);
            if (hash_ == nullptr || hashValue_.empty())
                return Response(sw::conditionsNotSatisfied);
            Apdu digestInfo = command;
            digestInfo.data = concat({hex(hash_->prefix), hashValue_});
            hashValue_.clear();
            return useKey(session, digestInfo);
        }
        if (command.p1p2() == 0x8086) {
            if (command.data.empty() || command.data[0] != 0x81)
                return Response(sw::wrongData);
            Apdu changed = command;
            changed.data[0] = 0x00;
            return useKey(session, changed);
        }
        return std::nullopt;
    }

    // A key operation of the core, while the key's uses last.
    std::optional<Response> useKey(CardSession& session, const Apdu& command)
    {
        if (keyUses_ == 0)
            return Response(sw::referenceNotUsable);
        Response answer = command.ins == 0x88 ? iso::internalAuthenticate(session, command)
                                              : iso::performSecurityOperation(session, command);
        if (answer.sw == sw::ok && keyUses_ > 0)
            --keyUses_;
        return answer;
    }

    bool atrRow19_ = false;
    std::set<std::uint8_t> blockPins_;
    int keyUses_ = -1;
    const SeccosHash* hashTemplate_ = nullptr;
    const SeccosHash* hash_ = nullptr;
    Bytes hashValue_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(seccos, "seccos", SeccosPersonality);

}  // namespace sim
