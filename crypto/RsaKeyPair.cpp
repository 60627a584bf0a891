#include "crypto/RsaKeyPair.h"

#include "platform/SecureRandom.h"

#include <cryptopp/integer.h>
#include <cryptopp/rsa.h>

#include <stdexcept>

namespace {

// Crypto++'s generator interface over the kernel's secure random source.
class KernelRandom : public CryptoPP::RandomNumberGenerator {
public:
    void GenerateBlock(CryptoPP::byte* output, size_t size) override
    {
        if (!platform::secureRandom(output, size))
            throw std::runtime_error("secure random source failed");
    }
};

// The value as exactly `size` big-endian bytes; false when it does not fit.
bool encodeInto(const CryptoPP::Integer& value, int size, SecretByteVec& out)
{
    if (value.IsNegative() || value.MinEncodedSize(CryptoPP::Integer::UNSIGNED) > static_cast<size_t>(size))
        return false;
    out.resize(size);
    value.Encode(out.data(), static_cast<size_t>(size), CryptoPP::Integer::UNSIGNED);
    return true;
}

} // namespace

void RsaKeyPair::clear()
{
    modulus.fill(0);
    publicExponent.fill(0);
    privateExponent.fill(0);
    modulus.resize(0);
    publicExponent.resize(0);
    privateExponent.resize(0);
}

bool RsaKeyPair::generate(int bits, unsigned long publicExponentValue)
{
    clear();
    if (bits < 512 || bits > 4096 || bits % 8 != 0 || publicExponentValue < 3 || publicExponentValue % 2 == 0)
        return false;
    const int length = bits / 8;
    try {
        KernelRandom random;
        // A modulus one bit short is drawn again.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Crypto++ keeps the components in storage it zeroes when it releases it.
            CryptoPP::InvertibleRSAFunction key;
            key.Initialize(random, static_cast<unsigned int>(bits), CryptoPP::Integer(publicExponentValue));
            if (key.GetModulus().BitCount() != static_cast<unsigned int>(bits))
                continue;
            if (encodeInto(key.GetModulus(), length, modulus) && encodeInto(key.GetPublicExponent(), 4, publicExponent) &&
                encodeInto(key.GetPrivateExponent(), length, privateExponent))
                return true;
            break;
        }
    } catch (const std::exception&) {
    }
    clear();
    return false;
}
