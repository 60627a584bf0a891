// Builds a signature value and its AlgorithmIdentifier for a key and a message. One table ties
// each hash to its OIDs and digest function. For an RSA key, sign() lays out a block as long as
// the modulus and passes it to the raw private operation; an EC key makes the whole signature
// itself. Block faults go in before the private operation, tampering after it. The macro must come
// before the Crypto++ headers, which provide CryptoPP::Weak only when it is set.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "sim/certs/SignatureBuilder.h"

#include <cryptopp/md2.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include <stdexcept>

namespace simcerts {

namespace {

template <class H>
Bytes hashWith(const Bytes& message)
{
    Bytes out(H::DIGESTSIZE);
    H().CalculateDigest(out.data(), message.data(), message.size());
    return out;
}

// One row per hash. digest points to an instance of hashWith, so a further hash needs an
// enumerator and a row here; a hash without a row makes rowOf throw.
struct HashRow {
    Hash hash;
    const char* name;
    const char* oid;
    const char* rsaSignatureOid;
    Bytes (*digest)(const Bytes&);
};

const HashRow kHashes[] = {
    {Hash::Sha1, "sha1", "1.3.14.3.2.26", "1.2.840.113549.1.1.5", hashWith<CryptoPP::SHA1>},
    {Hash::Sha256, "sha256", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11", hashWith<CryptoPP::SHA256>},
    {Hash::Sha384, "sha384", "2.16.840.1.101.3.4.2.2", "1.2.840.113549.1.1.12", hashWith<CryptoPP::SHA384>},
    {Hash::Sha512, "sha512", "2.16.840.1.101.3.4.2.3", "1.2.840.113549.1.1.13", hashWith<CryptoPP::SHA512>},
    {Hash::Ripemd160, "ripemd160", "1.3.36.3.2.1", "1.3.36.3.3.1.2", hashWith<CryptoPP::RIPEMD160>},
    {Hash::Md5, "md5", "1.2.840.113549.2.5", "1.2.840.113549.1.1.4", hashWith<CryptoPP::Weak::MD5>},
    {Hash::Md2, "md2", "1.2.840.113549.2.2", "1.2.840.113549.1.1.2", hashWith<CryptoPP::Weak::MD2>},
};

const HashRow& rowOf(Hash hash)
{
    for (const HashRow& row : kHashes)
        if (row.hash == hash)
            return row;
    throw std::invalid_argument("unknown hash");
}

} // namespace

const char* hashName(Hash hash) { return rowOf(hash).name; }

std::string hashOid(Hash hash) { return rowOf(hash).oid; }

std::string rsaSignatureOid(Hash hash) { return rowOf(hash).rsaSignatureOid; }

Bytes digest(Hash hash, const Bytes& message) { return rowOf(hash).digest(message); }

Bytes digestInfo(Hash hash, const Bytes& digestValue)
{
    // The digest is taken as given: neither its length nor its origin is checked against the hash
    // named beside it.
    return der::sequence({der::sequence({der::oid(hashOid(hash)), der::null()}), der::octetString(digestValue)});
}

Bytes rsaSignatureAlgorithm(Hash hash) { return der::sequence({der::oid(rsaSignatureOid(hash)), der::null()}); }

Bytes ecdsaSha256Algorithm() { return der::sequence({der::oid(kEcdsaSha256Oid)}); }

Bytes pkcs1Block(Hash hash, const Bytes& message, std::size_t k, BlockFault fault)
{
    Bytes block;
    if (fault == BlockFault::DinSig) {
        const Bytes h = digest(hash, message);
        // Four octets besides the hash: 4B, at least one BB, BA and BC.
        if (k < h.size() + 4)
            throw std::invalid_argument("key too small for the block");
        block.assign(k, 0xBB);
        block[0] = 0x4B;
        // With k = 128 and SHA-1 the hash starts at 128 - 1 - 20 = 107: 4B is at 0, BB fills 1 to
        // 105, BA is at 106, the hash ends at 126 and BC is at 127.
        const std::size_t hashAt = k - 1 - h.size();
        block[hashAt - 1] = 0xBA;
        std::copy(h.begin(), h.end(), block.begin() + static_cast<std::ptrdiff_t>(hashAt));
        block[k - 1] = 0xBC;
        return block;
    }

    // SHA-1 is swapped for SHA-256 and each other hash for SHA-1. The AlgorithmIdentifier still
    // comes from the requested hash, so the two disagree.
    const Hash inside = fault == BlockFault::OtherDigest ? (hash == Hash::Sha1 ? Hash::Sha256 : Hash::Sha1) : hash;
    Bytes tail = digestInfo(inside, digest(inside, message));
    if (fault == BlockFault::BytesAfterDigestInfo)
        tail.insert(tail.end(), {0x01, 0x02, 0x03, 0x04});
    // PKCS#1 v1.5 needs 11 octets besides the tail: 00, the block type, at least eight padding
    // octets and the closing 00.
    if (k < tail.size() + 11)
        throw std::invalid_argument("key too small for the block");
    // For SHA-256 the DigestInfo has 51 octets, so k = 256 leaves 256 - 3 - 51 = 202 octets of
    // padding, or 198 with the four extra octets.
    const std::size_t padding = k - 3 - tail.size();

    // The leading zero octet keeps the block, read as a number, below a modulus of k octets, as
    // applyPrivate requires.
    block.push_back(0x00);
    block.push_back(fault == BlockFault::BlockType02 ? 0x02 : 0x01);
    if (fault == BlockFault::BlockType02) {
        // Non-zero filler derived from the message, so that the block is reproducible.
        Bytes filler;
        Bytes seed = message;
        // Each round hashes the previous digest and drops its zero octets, since a zero in the
        // filler would end the padding early.
        while (filler.size() < padding) {
            seed = digest(Hash::Sha256, seed);
            for (std::uint8_t b : seed)
                if (b != 0 && filler.size() < padding)
                    filler.push_back(b);
        }
        block.insert(block.end(), filler.begin(), filler.end());
    } else {
        block.insert(block.end(), padding, 0xFF);
    }
    block.push_back(0x00);
    block.insert(block.end(), tail.begin(), tail.end());
    // Padding fills the indexes 2 to padding + 1, so this hits its middle: index 103 for 202
    // octets. It has to come after the padding is written.
    if (fault == BlockFault::WrongPaddingByte)
        block[2 + padding / 2] = 0xFE;
    return block;
}

Bytes signatureAlgorithm(const TestKey& key, const SignOptions& options)
{
    return key.isEc() ? ecdsaSha256Algorithm() : rsaSignatureAlgorithm(options.hash);
}

Signature sign(const TestKey& key, const Bytes& message, const SignOptions& options)
{
    Signature out;
    if (key.isEc()) {
        // The key lays out its own ECDSA signature, so there is no block to put a fault in, and
        // another hash is refused rather than ignored.
        if (options.hash != Hash::Sha256 || options.fault != BlockFault::None)
            throw std::invalid_argument("elliptic-curve keys sign with plain ECDSA P-256/SHA-256 only");
        out.value = key.ecdsaSha256(message);
    } else {
        out.value = key.applyPrivate(pkcs1Block(options.hash, message, key.modulusOctets(), options.fault));
    }
    out.algorithm = signatureAlgorithm(key, options);
    // In an ECDSA value the last octet belongs to the integer s, so the flip leaves the DER tags
    // and lengths intact.
    if (options.tamper)
        out.value.back() ^= 0x01;
    return out;
}

} // namespace simcerts
