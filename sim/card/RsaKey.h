// An RSA key pair a simulated card holds, on Crypto++. Keys are generated at run time, from a
// seed when an image must rebuild the same key on every load.
#pragma once

#include "sim/card/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace CryptoPP {
class Integer;
}

namespace sim {

class RsaKey {
public:
    RsaKey();
    ~RsaKey();
    RsaKey(const RsaKey& other);
    RsaKey& operator=(const RsaKey& other);

    // The same bits, seed and public exponent give the same key on every machine and run.
    // Only keys with the public exponent 65537 keep their seed (an image stores the seed and
    // regenerates with 65537); others are saved by their components.
    static RsaKey generate(unsigned bits, std::uint64_t seed, unsigned long publicExponent = 65537);
    // From its big-endian components; false when they do not form a valid key.
    static bool fromComponents(const Bytes& n, const Bytes& e, const Bytes& d, const Bytes& p,
                               const Bytes& q, RsaKey& out);

    bool valid() const;
    unsigned bits() const;
    std::size_t modulusBytes() const;
    // The seed it was generated from, if any (images store the seed, not the components).
    std::optional<std::uint64_t> seed() const { return seed_; }

    Bytes modulus() const;
    Bytes publicExponent() const;
    // Private components for saving a key that has no seed: d, p, q.
    Bytes privateExponent() const;
    Bytes primeP() const;
    Bytes primeQ() const;

    // x^d mod n for an input of exactly the modulus size below n; false otherwise.
    bool privateOperation(const Bytes& input, Bytes& output) const;
    // x^e mod n, for tests that check what the card computed.
    bool publicOperation(const Bytes& input, Bytes& output) const;
    // PKCS#1 v1.5 block type 1 over the data (a DigestInfo or a raw hash), then the private
    // operation. False when the data does not fit.
    bool signPkcs1(const Bytes& data, Bytes& signature) const;
    // The private operation, then PKCS#1 v1.5 block type 2 removed. False for a bad block.
    bool decryptPkcs1(const Bytes& cipher, Bytes& plain) const;

private:
    // The input as a number below the modulus, for an input of exactly the modulus size.
    bool operand(const Bytes& input, CryptoPP::Integer& x) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<std::uint64_t> seed_;
};

}  // namespace sim
