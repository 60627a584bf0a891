/*
 * Hashes a label into a seed and serves bytes from the SHA-256 digests of that seed followed by a
 * running counter. GenerateBlock calls refill whenever the current block is used up and keeps its
 * position between calls, so the stream does not depend on how requests are divided.
 */
#include "sim/certs/SeededRng.h"

#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <string>

namespace simcerts {

SeededRng::SeededRng(std::string_view label)
{
    // This text fixes the whole stream: a change to the prefix changes every key derived from a
    // label.
    const std::string text = "palvorin sim certs|" + std::string(label);
    CryptoPP::SHA256().CalculateDigest(seed, reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
}

SeededRng::~SeededRng()
{
    CryptoPP::SecureWipeBuffer(seed, sizeof seed);
    CryptoPP::SecureWipeBuffer(block, sizeof block);
}

void SeededRng::refill()
{
    CryptoPP::byte count[8];
    // Big-endian by shifts, so the bytes do not depend on the host: counter 1 gives seven zero
    // octets and then 01.
    for (int i = 0; i < 8; ++i)
        count[i] = static_cast<CryptoPP::byte>(counter >> (56 - 8 * i));
    ++counter;
    CryptoPP::SHA256 hash;
    hash.Update(seed, sizeof seed);
    hash.Update(count, sizeof count);
    hash.Final(block);
    used = 0;
}

void SeededRng::GenerateBlock(CryptoPP::byte* output, size_t size)
{
    while (size > 0) {
        // used starts at the block size, so the first request also comes here before it reads the
        // block.
        if (used == sizeof block)
            refill();
        const size_t n = std::min(size, sizeof block - used);
        std::copy(block + used, block + used + n, output);
        used += n;
        output += n;
        size -= n;
    }
}

} // namespace simcerts
