// The "acos" personality: an ACOS card on top of the ISO core.
//
// - ATR of row 26 of the basic-card-type table ("ACOS"), T=1 only; FCIs give the file size
//   under tag 80. The program selects with P1 00 and asks FCIs with P2 00 (the core's).
// - PINs are ASCII characters padded with 00 to 8 bytes: the image stores them as
//   pinBlock(8, 0x00), and the core takes them so.
// - The signature runs in three steps (HashThenSign.h): MSE SET 81 B6 names the key by tag 84
//   and the hash by tag 80 (14 SHA-1, 24 SHA-224, 34 SHA-256); PSO HASH 00 2A 90 81 hands the
//   card the hash, whose length must fit the code; PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A
//   without data signs the DigestInfo of that hash (PKCS#1 type 1). Without a hash it answers
//   69 85.
// - INTERNAL AUTHENTICATE comes as 00 88 10 00; PSO DECIPHER (indicator 00) is the core's.
// - Reset forgets the hash and its code.
#include "sim/card/Personality.h"
#include "sim/card/personalities/HashThenSign.h"

namespace sim {
namespace {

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
        return signature_.handle(session, command);
    }

    void onReset(CardSession&) override { signature_.forget(); }

private:
    HashThenSign signature_{{
        {0x14, 20, "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"},
        {0x24, 28, "30 2D 30 0D 06 09 60 86 48 01 65 03 04 02 04 05 00 04 1C"},
        {0x34, 32, "30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20"},
    }};
};

}  // namespace

SIM_REGISTER_PERSONALITY(acos, "acos", AcosPersonality);

}  // namespace sim
