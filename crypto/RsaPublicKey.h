// An RSA public key made ready for repeated public-key operations: modulus and exponent decoded
// once, the modulus's Montgomery form and R² mod n computed once. A signature check then costs
// one conversion in, the exponent's squarings and multiplications (16 and 1 for 65537) and one
// conversion out, without decoding the key or dividing.
//
//     const auto key = RsaPublicKey::shared(modulus, exponent);   // one per key, kept
//     ByteBuffer block;
//     if (key->modExp(signature, block))                          // signature ^ e mod n
//         ...
//
// Modulus and exponent are unsigned big-endian octets; the modulus without its leading zero
// octets gives the key size.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <memory>

class RsaPublicKey {
public:
    RsaPublicKey(const ByteBuffer& modulus, const ByteBuffer& exponent);
    ~RsaPublicKey();
    RsaPublicKey(const RsaPublicKey&) = delete;
    RsaPublicKey& operator=(const RsaPublicKey&) = delete;

    // The prepared key of (modulus, exponent), from a small process-wide set of the keys used
    // last; made and added when it is not there.
    static std::shared_ptr<const RsaPublicKey> shared(const ByteBuffer& modulus, const ByteBuffer& exponent);

    // The modulus octets without leading zeros.
    int keySize() const { return size; }
    // out := input ^ exponent mod modulus as keySize() big-endian octets. As RSAVP1 of PKCS#1, an
    // input outside 0 ... modulus - 1 is refused before any exponentiation: false, out empty.
    // Any thread may call it.
    bool modExp(const ByteBuffer& input, ByteBuffer& out) const;

private:
    struct Prepared;
    int size;
    std::unique_ptr<Prepared> prepared;
};
