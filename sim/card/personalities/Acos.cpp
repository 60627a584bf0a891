// The "acos" personality: an ACOS card on top of the ISO core.
//
// - ATR of row 26 of the basic-card-type table ("ACOS"), T=1 only; FCIs give the file size
//   under tag 80. The program selects with P1 00 and asks FCIs with P2 00 (the core's).
// - PINs are ASCII characters padded with 00 to 8 bytes: the image stores them as
//   pinBlock(8, 0x00), and the core takes them so.
// - The signature runs in three steps: MSE SET 81 B6 names the key by tag 84 and the hash by
//   tag 80 (14 SHA-1, 24 SHA-224, 34 SHA-256); PSO HASH 00 2A 90 81 hands the card the hash,
//   whose length must fit the code; PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A without data
//   signs the DigestInfo of that hash (PKCS#1 type 1). Without a hash it answers 69 85.
// - INTERNAL AUTHENTICATE comes as 00 88 10 00; PSO DECIPHER (indicator 00) is the core's.
// - Reset forgets the hash and its code.
#include "sim/card/CardSession.h"
#include "sim/card/IsoCore.h"
#include "sim/card/Personality.h"

namespace sim {
namespace {

// The hash codes of MSE SET with the length of their hash and the DigestInfo prefix.
struct AcosHash {
    std::uint8_t code;
    std::size_t length;
    const char* prefix;
};

constexpr AcosHash acosHashes[] = {
    {0x14, 20, "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"},
    {0x24, 28, "30 2D 30 0D 06 09 60 86 48 01 65 03 04 02 04 05 00 04 1C"},
    {0x34, 32, "30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20"},
};

const AcosHash* hashOfCode(std::uint8_t code)
{
    for (const AcosHash& hash : acosHashes)
        if (hash.code == code)
            return &hash;
    return nullptr;
}

class AcosPersonality : public Personality {
public:
    explicit AcosPersonality(const CardImage&) {}

    Bytes atr(Protocol) const override
    {
        return hex("3B BF 11 00 81 31 FE 45 45 50 41 00 00 00 00 00 00 00 00 00 00 00 00 00");
    }

    Protocol defaultProtocol() const override { return Protocol::T1; }
    std::uint8_t fileSizeTag() const override { return 0x80; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if ((command.cla & 0xFC) != 0)
            return std::nullopt;
        if (command.ins == 0x22 && command.p1p2() == 0x81B6)
            return signatureTemplate(session, command);
        if (command.ins == 0x2A && command.p1p2() == 0x9081)
            return takeHash(command);
        if (command.ins == 0x2A && command.p1p2() == 0x9E9A)
            return signHash(session, command);
        if (command.ins == 0x88 && command.p1p2() == 0x1000) {
            Apdu changed = command;
            changed.p1 = 0x00;
            return iso::internalAuthenticate(session, changed);
        }
        return std::nullopt;
    }

    void onReset(CardSession&) override { forget(); }

private:
    void forget()
    {
        hash_ = nullptr;
        hashValue_.clear();
    }

    // The key is the core's; the hash code is kept for the signature.
    std::optional<Response> signatureTemplate(CardSession& session, const Apdu& command)
    {
        forget();
        Bytes code;
        if (!iso::simpleTlvValue(command.data, 0x80, code) || code.size() != 1 || hashOfCode(code[0]) == nullptr)
            return Response(sw::wrongData);
        Response answer = session.iso(command);
        if (answer.sw == sw::ok)
            hash_ = hashOfCode(code[0]);
        return answer;
    }

    std::optional<Response> takeHash(const Apdu& command)
    {
        if (hash_ == nullptr)
            return Response(sw::conditionsNotSatisfied);
        if (command.data.size() != hash_->length)
            return Response(sw::wrongLength);
        hashValue_ = command.data;
        return Response(sw::ok);
    }

    std::optional<Response> signHash(CardSession& session, const Apdu& command)
    {
        if (!command.data.empty())
            return Response(sw::wrongLength);
        if (hash_ == nullptr || hashValue_.empty())
            return Response(sw::conditionsNotSatisfied);
        Apdu digestInfo = command;
        digestInfo.data = concat({hex(hash_->prefix), hashValue_});
        hashValue_.clear();
        return iso::performSecurityOperation(session, digestInfo);
    }

    const AcosHash* hash_ = nullptr;
    Bytes hashValue_;
};

}  // namespace

SIM_REGISTER_PERSONALITY(acos, "acos", AcosPersonality);

}  // namespace sim
