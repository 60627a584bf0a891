/*
 * Holds an RSA key and runs raw and PKCS #1 v1.5 operations on it through Crypto++. A key becomes
 * valid by being generated from a seed or assembled from its components; until then the accessors
 * return zero or empty and the operations fail. Signing and decryption add or strip the padding
 * around privateOperation(), which, like publicOperation(), has operand() check the input first.
 */
#include "sim/card/RsaKey.h"

#include <crypto++/aes.h>
#include <crypto++/integer.h>
#include <crypto++/modes.h>
#include <crypto++/osrng.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <map>
#include <tuple>
#include <mutex>

namespace sim {

struct RsaKey::Impl {
    CryptoPP::InvertibleRSAFunction key;
    bool valid = false;
};

namespace {

// Big-endian bytes, in the shortest form when size is 0. A larger size pads with zeros on the
// left: 5 in 4 bytes is 00 00 00 05.
Bytes encode(const CryptoPP::Integer& value, std::size_t size = 0)
{
    const std::size_t n = size ? size : value.MinEncodedSize();
    Bytes out(n);
    value.Encode(out.data(), out.size());
    return out;
}

CryptoPP::Integer decode(const Bytes& data)
{
    return CryptoPP::Integer(data.data(), data.size());
}

}  // namespace

RsaKey::RsaKey() : impl_(std::make_unique<Impl>()) {}
RsaKey::~RsaKey() = default;
RsaKey::RsaKey(const RsaKey& other) : impl_(std::make_unique<Impl>(*other.impl_)), seed_(other.seed_) {}
RsaKey& RsaKey::operator=(const RsaKey& other)
{
    if (this != &other) {
        *impl_ = *other.impl_;
        seed_ = other.seed_;
    }
    return *this;
}

// The same bits, seed and exponent give the same key, so the byte order of the seed, the hash and
// the cipher mode must stay as they are or existing seeds will yield other keys.
RsaKey RsaKey::generate(unsigned bits, std::uint64_t seed, unsigned long publicExponent)
{
    // Images regenerate their keys on every load: keep what was made once in this process.
    static std::mutex lock;
    static std::map<std::tuple<unsigned, std::uint64_t, unsigned long>, RsaKey> made;
    const auto id = std::make_tuple(bits, seed, publicExponent);
    {
        // The lock is not held while a key is generated, which can be slow. Two threads may then
        // make the same key at once; the results are equal and emplace() keeps the first.
        std::lock_guard<std::mutex> guard(lock);
        auto it = made.find(id);
        if (it != made.end())
            return it->second;
    }
    // A deterministic generator: AES-256 in OFB mode, keyed with SHA-256 of the seed.
    std::uint8_t seedBytes[8];
    for (int i = 0; i < 8; ++i)
        seedBytes[i] = static_cast<std::uint8_t>(seed >> (56 - 8 * i));
    std::uint8_t key[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(key, seedBytes, sizeof seedBytes);
    std::uint8_t iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption rng;
    rng.SetKeyWithIV(key, sizeof key, iv, sizeof iv);

    RsaKey out;
    out.impl_->key.Initialize(rng, bits, CryptoPP::Integer(static_cast<long>(publicExponent)));
    out.impl_->valid = true;
    // The seed alone does not tell which exponent was used, so it is recorded for 65537 and left
    // unset for others.
    if (publicExponent == 65537)
        out.seed_ = seed;
    std::lock_guard<std::mutex> guard(lock);
    made.emplace(id, out);
    return out;
}

bool RsaKey::fromComponents(const Bytes& n, const Bytes& e, const Bytes& d, const Bytes& p,
                            const Bytes& q, RsaKey& out)
{
    if (n.empty() || e.empty() || d.empty() || p.empty() || q.empty() || n.size() > 1024)
        return false;
    RsaKey key;
    try {
        const CryptoPP::Integer P = decode(p), Q = decode(q), D = decode(d);
        // Has to come before the next steps: a prime of 1 would make P - 1 or Q - 1 a zero
        // divisor.
        if (P * Q != decode(n) || P <= 1 || Q <= 1)
            return false;
        // The CRT values are derived, not taken from the caller. With p = 11, q = 3 and d = 7, dp
        // is 7, dq is 1 and u is 4, since 3 * 4 = 12 is 1 modulo 11.
        const CryptoPP::Integer dp = D % (P - 1), dq = D % (Q - 1);
        const CryptoPP::Integer u = Q.InverseMod(P);
        key.impl_->key.Initialize(decode(n), decode(e), D, P, Q, dp, dq, u);
        CryptoPP::AutoSeededRandomPool rng;
        if (!key.impl_->key.Validate(rng, 1))
            return false;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    key.impl_->valid = true;
    // Assigned last, so a rejected key leaves the caller's object as it was.
    out = key;
    return true;
}

bool RsaKey::valid() const { return impl_->valid; }
unsigned RsaKey::bits() const { return valid() ? impl_->key.GetModulus().BitCount() : 0; }
std::size_t RsaKey::modulusBytes() const { return valid() ? impl_->key.GetModulus().ByteCount() : 0; }
Bytes RsaKey::modulus() const { return valid() ? encode(impl_->key.GetModulus()) : Bytes{}; }
Bytes RsaKey::publicExponent() const { return valid() ? encode(impl_->key.GetPublicExponent()) : Bytes{}; }
Bytes RsaKey::privateExponent() const { return valid() ? encode(impl_->key.GetPrivateExponent()) : Bytes{}; }
Bytes RsaKey::primeP() const { return valid() ? encode(impl_->key.GetPrime1()) : Bytes{}; }
Bytes RsaKey::primeQ() const { return valid() ? encode(impl_->key.GetPrime2()) : Bytes{}; }

// Input must be exactly as long as the modulus, leading zeros included, and numerically below it.
// An invalid key has length 0 and is refused here for both operations.
bool RsaKey::operand(const Bytes& input, CryptoPP::Integer& x) const
{
    const std::size_t k = modulusBytes();
    if (k == 0 || input.size() != k)
        return false;
    x = decode(input);
    return x < impl_->key.GetModulus();
}

bool RsaKey::privateOperation(const Bytes& input, Bytes& output) const
{
    const std::size_t k = modulusBytes();
    CryptoPP::Integer x;
    if (!operand(input, x))
        return false;
    CryptoPP::AutoSeededRandomPool rng;
    // Padded to the modulus length, since a result with leading zero bytes would otherwise come
    // out short.
    output = encode(impl_->key.CalculateInverse(rng, x), k);
    return true;
}

bool RsaKey::publicOperation(const Bytes& input, Bytes& output) const
{
    const std::size_t k = modulusBytes();
    CryptoPP::Integer x;
    if (!operand(input, x))
        return false;
    output = encode(impl_->key.ApplyFunction(x), k);
    return true;
}

// The data goes into the block as it is, without hashing or a DigestInfo prefix. With a 256-byte
// modulus and 51 bytes of data the block is 00 01, 202 bytes of FF, 00, then the data.
bool RsaKey::signPkcs1(const Bytes& data, Bytes& signature) const
{
    const std::size_t k = modulusBytes();
    // 11 is three fixed bytes plus at least eight of padding. Testing k first keeps the unsigned k
    // - 11 from wrapping.
    if (k < 11 || data.size() > k - 11)
        return false;
    Bytes block(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    block[k - data.size() - 1] = 0x00;
    std::copy(data.begin(), data.end(), block.end() - static_cast<std::ptrdiff_t>(data.size()));
    return privateOperation(block, signature);
}

bool RsaKey::decryptPkcs1(const Bytes& cipher, Bytes& plain) const
{
    Bytes block;
    if (!privateOperation(cipher, block))
        return false;
    if (block.size() < 11 || block[0] != 0x00 || block[1] != 0x02)
        return false;
    std::size_t i = 2;
    while (i < block.size() && block[i] != 0x00)
        ++i;
    // Padding starts at index 2 and needs eight nonzero bytes, so the separator can be at index 10
    // at the earliest. Reaching the end means there is none; a separator in the last byte gives an
    // empty message.
    if (i < 10 || i == block.size())
        return false;
    plain.assign(block.begin() + static_cast<std::ptrdiff_t>(i + 1), block.end());
    wipe(block);
    return true;
}

}  // namespace sim
