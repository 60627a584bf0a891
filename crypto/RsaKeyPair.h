// RsaKeyPair: a fresh RSA key pair for a single use (the terminal key of a card's session-key
// procedure, which the card receives anew for every PIN operation).
//
// generate draws the primes from the kernel's secure random source (platform::secureRandom)
// through Crypto++'s key generation. The components are fixed-length big-endian bytes in wiping
// buffers; clear zeroes them, and so does destruction.
#pragma once

#include "foundation/core/ByteBuffer.h"

class RsaKeyPair {
public:
    RsaKeyPair() = default;
    RsaKeyPair(const RsaKeyPair&) = delete;
    RsaKeyPair& operator=(const RsaKeyPair&) = delete;
    ~RsaKeyPair() = default;

    // A new pair of `bits` (a multiple of 8, 512 to 4096) with this odd public exponent.
    // modulus and privateExponent are bits / 8 bytes, publicExponent is 4 bytes. False (the
    // pair empty) when the random source or the generation fails.
    bool generate(int bits, unsigned long publicExponentValue);
    bool isEmpty() const { return modulus.isEmpty(); }
    void clear();

    SecretByteVec modulus;
    SecretByteVec publicExponent;
    SecretByteVec privateExponent;
};
