#include "crypto/RsaPublicKey.h"

#include "crypto/RSADigest.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// How many prepared keys RsaPublicKey::shared keeps; the set starts afresh when it is full.
constexpr std::size_t KEPT_KEYS = 64;

// Big-endian unsigned octets, set most significant first so that the storage grows once.
CryptoPP::Integer integerOf(const BYTE* data, int length)
{
    CryptoPP::Integer value;
    for (int i = 0; i < length; ++i)
        value.SetByte(static_cast<size_t>(length - 1 - i), data[i]);
    return value;
}

// The value's low `size` octets, big-endian.
void encodeInto(const CryptoPP::Integer& value, ByteBuffer& out, int size)
{
    out.resize(size);
    BYTE* bytes = out.data();
    for (int i = 0; i < size; ++i)
        bytes[i] = value.GetByte(static_cast<size_t>(size - 1 - i));
}

void wipe(CryptoPP::Integer& value) { value = CryptoPP::Integer::Zero(); }

} // namespace

struct RsaPublicKey::Prepared {
    CryptoPP::Integer modulus;
    CryptoPP::Integer exponent;
    // For an odd modulus above 1 and an exponent above 0; otherwise the plain modular
    // exponentiation serves.
    std::unique_ptr<CryptoPP::MontgomeryRepresentation> montgomery;
    // R² mod n: multiplying by it in Montgomery form brings a value into that form.
    CryptoPP::Integer rSquared;
    // The Montgomery object computes in its own workspace.
    std::mutex lock;
};

RsaPublicKey::RsaPublicKey(const ByteBuffer& modulus, const ByteBuffer& exponent)
    : size(significantByteCount(modulus)), prepared(new Prepared)
{
    prepared->modulus = integerOf(modulus.data() + (modulus.size() - size), size);
    prepared->exponent = integerOf(exponent.data(), exponent.size());
    if (prepared->modulus.IsOdd() && prepared->modulus > CryptoPP::Integer::One() && prepared->exponent.IsPositive()) {
        prepared->montgomery = std::make_unique<CryptoPP::MontgomeryRepresentation>(prepared->modulus);
        prepared->rSquared = prepared->montgomery->ConvertIn(prepared->montgomery->ConvertIn(CryptoPP::Integer::One()));
    }
}

RsaPublicKey::~RsaPublicKey() = default;

std::shared_ptr<const RsaPublicKey> RsaPublicKey::shared(const ByteBuffer& modulus, const ByteBuffer& exponent)
{
    static std::mutex lock;
    static std::unordered_map<std::string, std::shared_ptr<const RsaPublicKey>> keys;
    std::string name = std::to_string(modulus.size()) + ":";
    name.append(reinterpret_cast<const char*>(modulus.data()), static_cast<std::size_t>(modulus.size()));
    name.append(reinterpret_cast<const char*>(exponent.data()), static_cast<std::size_t>(exponent.size()));
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto found = keys.find(name); found != keys.end())
        return found->second;
    if (keys.size() >= KEPT_KEYS)
        keys.clear();
    auto key = std::make_shared<const RsaPublicKey>(modulus, exponent);
    keys.emplace(std::move(name), key);
    return key;
}

bool RsaPublicKey::modExp(const ByteBuffer& input, ByteBuffer& out) const
{
    CryptoPP::Integer base = integerOf(input.data(), input.size());
    if (base >= prepared->modulus) {
        wipe(base);
        out.resize(0);
        return false;
    }
    CryptoPP::Integer result;
    // The Montgomery form serves odd moduli above 1 with an exponent above 0; the others take
    // the plain way.
    if (prepared->montgomery) {
        const CryptoPP::MontgomeryRepresentation& m = *prepared->montgomery;
        const CryptoPP::Integer& e = prepared->exponent;
        const std::lock_guard<std::mutex> guard(prepared->lock);
        CryptoPP::Integer inForm = m.Multiply(base, prepared->rSquared);
        CryptoPP::Integer power = inForm;
        // Left to right over the exponent's bits below the top one.
        for (unsigned bit = e.BitCount() - 1; bit-- > 0;) {
            power = m.Square(power);
            if (e.GetBit(bit))
                power = m.Multiply(power, inForm);
        }
        result = m.ConvertOut(power);
        wipe(inForm);
        wipe(power);
    } else {
        ::modExp(result, base, prepared->exponent, prepared->modulus);
    }
    encodeInto(result, out, size);
    wipe(base);
    wipe(result);
    return true;
}
