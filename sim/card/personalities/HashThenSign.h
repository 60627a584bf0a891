// The signature of the cards that take the hash from the program and build the DigestInfo
// themselves (ACOS, SETCOS):
// - MSE SET 81 B6 names the key by tag 84 (the core's) and the hash by its code in tag 80;
// - PSO HASH 00 2A 90 81 hands the card a hash of that code's length;
// - PSO COMPUTE DIGITAL SIGNATURE 00 2A 9E 9A without data signs the DigestInfo of that hash
//   once (PKCS#1 type 1); without a hash it answers 69 85;
// - INTERNAL AUTHENTICATE comes as 00 88 10 00 (the core's, with the key of MSE SET 41 A4).
// A personality keeps one and forgets the hash on reset.
#pragma once

#include "sim/card/Apdu.h"
#include "sim/card/Bytes.h"

#include <optional>
#include <vector>

namespace sim {

class CardSession;

class HashThenSign {
public:
    // A hash code of MSE SET with the length of its hash and its DigestInfo prefix (hex).
    struct Hash {
        std::uint8_t code;
        std::size_t length;
        const char* prefix;
    };

    explicit HashThenSign(std::vector<Hash> hashes);

    // The answer to one of the commands above; nothing for any other command.
    std::optional<Response> handle(CardSession& session, const Apdu& command);
    void forget();

private:
    const Hash* hashOfCode(std::uint8_t code) const;
    Response signatureTemplate(CardSession& session, const Apdu& command);
    Response takeHash(const Apdu& command);
    Response signHash(CardSession& session, const Apdu& command);

    std::vector<Hash> hashes_;
    const Hash* hash_ = nullptr;
    Bytes hashValue_;
};

}  // namespace sim
