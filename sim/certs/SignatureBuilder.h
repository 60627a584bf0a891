// Signatures of the test-certificate builder. RSA signature blocks are laid out here, byte by
// byte, and then put through raw RSA with the issuer's private key, so that a test can have a
// correct PKCS#1 v1.5 block with any of seven hashes or one of several deliberately wrong
// blocks. Elliptic-curve issuers sign with deterministic ECDSA P-256.
#pragma once

#include "sim/certs/Der.h"
#include "sim/certs/TestKey.h"

#include <string>

namespace simcerts {

enum class Hash { Sha1, Sha256, Sha384, Sha512, Ripemd160, Md5, Md2 };

// A correct block, or one deliberate fault in it.
enum class BlockFault {
    None,
    WrongPaddingByte,     // one padding octet is FE instead of FF
    BytesAfterDigestInfo, // four octets follow the DigestInfo (the padding is four shorter)
    BlockType02,          // 00 02 <non-zero octets> 00 DigestInfo: the encryption block type
    OtherDigest,          // the DigestInfo names (and holds) another hash than the algorithm
    DinSig,               // 4B BB…BB BA <hash> BC: the DIN-SIG / ISO 9796-2 layout, no DigestInfo
};

const char* hashName(Hash hash);            // "sha1", "sha256", …, "ripemd160", "md5", "md2"
std::string hashOid(Hash hash);             // the digest algorithm's OID
std::string rsaSignatureOid(Hash hash);     // sha256WithRSAEncryption and its kin
constexpr const char* kEcdsaSha256Oid = "1.2.840.10045.4.3.2";

Bytes digest(Hash hash, const Bytes& message);
// DigestInfo ::= SEQUENCE { AlgorithmIdentifier { oid, NULL }, OCTET STRING digest }.
Bytes digestInfo(Hash hash, const Bytes& digestValue);
// AlgorithmIdentifier of the RSA signature with NULL parameters.
Bytes rsaSignatureAlgorithm(Hash hash);
// AlgorithmIdentifier ecdsa-with-SHA256 (no parameters).
Bytes ecdsaSha256Algorithm();

// The block of k octets that the private key is applied to.
Bytes pkcs1Block(Hash hash, const Bytes& message, std::size_t k, BlockFault fault = BlockFault::None);

struct SignOptions {
    Hash hash = Hash::Sha256;
    BlockFault fault = BlockFault::None;
    // Flip the last bit of the finished signature value.
    bool tamper = false;
};

struct Signature {
    Bytes algorithm; // AlgorithmIdentifier, for the body's signature field and the outer one
    Bytes value;     // signature octets (the BIT STRING content without its unused-bits octet)
};

// The AlgorithmIdentifier that sign() will put into a signature with this key and options.
Bytes signatureAlgorithm(const TestKey& key, const SignOptions& options = {});

// Signs message with the key: RSA with the block of pkcs1Block, EC with ECDSA P-256/SHA-256
// (hash must be Sha256 and fault None for EC keys).
Signature sign(const TestKey& key, const Bytes& message, const SignOptions& options = {});

} // namespace simcerts
