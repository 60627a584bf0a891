// The "setcos" personality: a SETCOS signature card on top of the ISO core.
//
// - ATR of row 7 of the basic-card-type table ("CARD_TYP_SETCOS"), T=0 only; FCIs give the file
//   size under tag 81.
// - PINs travel as ASCII characters padded with 00 to 8 bytes: the image stores them as
//   pinBlock(8, 0x00), and the core takes them so. VERIFY without data answers the state
//   (63 Cx, 69 83, 90 00).
// - 80 AA 00 02 / 80 AA 00 01 answer the file ids of the current directory's EFs / DFs.
// - The signature runs in three steps (HashThenSign.h): MSE SET 81 B6 names the key by tag 84
//   and SHA-1 by 80 01 12; PSO HASH 00 2A 90 81 hands the card the 20 hash bytes; PSO COMPUTE
//   DIGITAL SIGNATURE 00 2A 9E 9A without data signs the SHA-1 DigestInfo of that hash (PKCS#1
//   type 1). Without a hash it answers 69 85.
// - INTERNAL AUTHENTICATE comes as 00 88 10 00 (the key of MSE SET 41 A4).
// - Reset forgets the hash.
#include "sim/card/CardSession.h"
#include "sim/card/Personality.h"
#include "sim/card/personalities/HashThenSign.h"

namespace sim {
namespace {

class SetcosPersonality : public Personality {
public:
    explicit SetcosPersonality(const CardImage&) {}

    Bytes atr(Protocol) const override { return hex("3B 9F 94 40 1E 00 67 11 43 46 49 53 45 10 52 66 FF 81 90 00"); }

    Protocol defaultProtocol() const override { return Protocol::T0; }
    std::uint8_t fileSizeTag() const override { return 0x81; }

    std::optional<Response> handle(CardSession& session, const Apdu& command) override
    {
        if (command.cla == 0x80 && command.ins == 0xAA)
            return listChildren(session, command);
        return signature_.handle(session, command);
    }

    void onReset(CardSession&) override { signature_.forget(); }

private:
    static Response listChildren(CardSession& session, const Apdu& command)
    {
        if (command.p1 != 0x00 || (command.p2 != 0x01 && command.p2 != 0x02))
            return Response(sw::wrongP1P2);
        const bool directories = command.p2 == 0x01;
        Bytes ids;
        if (const FileNode* dir = session.currentDfNode())
            for (const FileNode& child : dir->children)
                if (child.isDf() == directories) {
                    ids.push_back(static_cast<std::uint8_t>(child.fid >> 8));
                    ids.push_back(static_cast<std::uint8_t>(child.fid));
                }
        return Response(std::move(ids), sw::ok);
    }

    // SHA-1 only (code 12).
    HashThenSign signature_{{{0x12, 20, "30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"}}};
};

}  // namespace

SIM_REGISTER_PERSONALITY(setcos, "setcos", SetcosPersonality);

}  // namespace sim
