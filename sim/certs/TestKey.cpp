/*
 * Makes RSA and elliptic-curve test keys, from a label through SeededRng or from system
 * randomness, and encodes and signs with them. Both ways share the same generation code and differ
 * only in the generator passed in, so the order of draws from it decides which key a label gives.
 * A key holds either an RSA or an EC part, and the accessors of one kind throw std::logic_error
 * for the other. The encoders and signing methods build on these accessors and so inherit that
 * check.
 */
#include "sim/certs/TestKey.h"

#include "sim/certs/SeededRng.h"

#include <cryptopp/asn.h>
#include <cryptopp/ec2n.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/ecp.h>
#include <cryptopp/gf2n.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <stdexcept>
#include <string>
#include <variant>

namespace simcerts {

namespace {

constexpr const char* kEcPublicKeyOid = "1.2.840.10045.2.1";
constexpr const char* kUnknownCurveOid = "1.3.6.1.4.1.99999.7.1";

// Curve parameters of c2tnb191v1 (ANSI X9.62): field polynomial x^191 + x^9 + 1.
constexpr const char* kC2tnb191v1A = "2866537B676752636A68F56554E12640276B649EF7526267";
constexpr const char* kC2tnb191v1B = "2E45EF571F00786F67B0081B9495A3D95462F5DE0AA185EC";
// An uncompressed point: 04, then x and y of 24 octets each, the width of a 191-bit field element.
constexpr const char* kC2tnb191v1G = "04"
                                     "36B3DAF8A23206F9C4F299D7B21A9C369137F2C84AE1AA0D"
                                     "765BE73433B3F95E332932E70EA245CA2418EA0EF98018FB";
constexpr const char* kC2tnb191v1N = "40000000000000000000000004A20E90C39067C893BBB9A5";

// The result has exactly size octets, filled with zeros on the left: the value 5 with size 4 gives
// 00 00 00 05.
Bytes encodeInteger(const CryptoPP::Integer& value, std::size_t size)
{
    Bytes out(size);
    value.Encode(out.data(), out.size(), CryptoPP::Integer::UNSIGNED);
    return out;
}

// The shortest form, without a sign octet: 65537 gives 01 00 01.
Bytes magnitude(const CryptoPP::Integer& value) { return encodeInteger(value, value.MinEncodedSize()); }

CryptoPP::Integer integerOf(const Bytes& bytes)
{
    return CryptoPP::Integer(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED);
}

// A prime of exactly `bits` bits with its two top bits set (so that the product of two such
// primes has exactly the sum of their sizes) and p - 1 prime to e.
CryptoPP::Integer randomPrime(CryptoPP::RandomNumberGenerator& rng, unsigned bits, const CryptoPP::Integer& e)
{
    // This is three quarters of 2^bits, so a product of two such primes is at least 9/16 of the
    // full range and never loses a bit. For bits = 4 the range is 12 to 15, and 13 * 13 = 169 has
    // eight bits.
    const CryptoPP::Integer min = CryptoPP::Integer::Power2(bits - 1) + CryptoPP::Integer::Power2(bits - 2);
    const CryptoPP::Integer max = CryptoPP::Integer::Power2(bits) - 1;
    for (;;) {
        CryptoPP::Integer p;
        // Without the gcd condition e would have no inverse and there would be no private
        // exponent: with e = 3 the prime 13 is rejected, because 12 is divisible by 3. e must be
        // odd, as p - 1 is even and the loop ends only on a gcd of 1.
        if (p.Randomize(rng, min, max, CryptoPP::Integer::PRIME)
            && CryptoPP::Integer::Gcd(p - CryptoPP::Integer::One(), e) == CryptoPP::Integer::One())
            return p;
    }
}

CryptoPP::OID cryptoppCurveOid(Curve curve)
{
    switch (curve) {
    case Curve::P256: return CryptoPP::ASN1::secp256r1();
    case Curve::P384: return CryptoPP::ASN1::secp384r1();
    case Curve::BrainpoolP256r1: return CryptoPP::ASN1::brainpoolP256r1();
    // This curve lies over a binary field, which the ECP parameters cannot describe. makeEc
    // handles it separately, and other callers get the exception.
    case Curve::C2tnb191v1: break;
    }
    throw std::logic_error("no prime-field parameters for this curve");
}

struct C2Curve {
    CryptoPP::EC2N curve;
    CryptoPP::EC2N::Point g;
    CryptoPP::Integer order;
};

C2Curve c2tnb191v1()
{
    const CryptoPP::GF2NT field(191, 9, 0);
    const Bytes a = der::fromHex(kC2tnb191v1A);
    const Bytes b = der::fromHex(kC2tnb191v1B);
    C2Curve c{CryptoPP::EC2N(field, CryptoPP::PolynomialMod2(a.data(), a.size()),
                             CryptoPP::PolynomialMod2(b.data(), b.size())),
              {}, integerOf(der::fromHex(kC2tnb191v1N))};
    const Bytes g = der::fromHex(kC2tnb191v1G);
    // Decoding reads the coordinates; VerifyPoint tests them against the curve equation. A
    // mistyped constant thus shows up here and not later as an unusable key.
    if (!c.curve.DecodePoint(c.g, g.data(), g.size()) || !c.curve.VerifyPoint(c.g))
        throw std::logic_error("c2tnb191v1 generator is not on the curve");
    return c;
}

struct RsaPart {
    CryptoPP::InvertibleRSAFunction function;
};

// point holds the uncompressed encoding, 04 then x and y, ready to go into a BIT STRING.
struct EcPart {
    Curve curve;
    CryptoPP::Integer privateExponent;
    Bytes point;
};

} // namespace

// The alternative held is the only record of the key's kind; isRsa() and the checked accessors all
// read it.
struct TestKey::Impl {
    std::variant<RsaPart, EcPart> key;
};

const char* curveOid(Curve curve)
{
    switch (curve) {
    case Curve::P256: return "1.2.840.10045.3.1.7";
    case Curve::P384: return "1.3.132.0.34";
    case Curve::BrainpoolP256r1: return "1.3.36.3.3.2.8.1.1.7";
    case Curve::C2tnb191v1: return "1.2.840.10045.3.0.5";
    }
    return "";
}

TestKey::TestKey(std::shared_ptr<const Impl> impl) : impl(std::move(impl)) {}

TestKey TestKey::rsaGenerate(CryptoPP::RandomNumberGenerator& rng, unsigned bits, unsigned long exponent)
{
    if (bits < 64 || bits > 8192)
        throw std::invalid_argument("RSA key size out of range");
    const CryptoPP::Integer e(static_cast<long>(exponent));
    // An odd size gives p the extra bit: 1023 bits are split into 512 and 511.
    const unsigned pBits = (bits + 1) / 2;
    const unsigned qBits = bits / 2;
    for (;;) {
        const CryptoPP::Integer p = randomPrime(rng, pBits, e);
        const CryptoPP::Integer q = randomPrime(rng, qBits, e);
        // Equal primes would make the modulus a square, for which the private exponent below would
        // not be valid. Both are drawn again.
        if (p == q)
            continue;
        const CryptoPP::Integer n = p * q;
        if (n.BitCount() != bits)
            continue;
        const CryptoPP::Integer one = CryptoPP::Integer::One();
        // e is prime to p - 1 and to q - 1, so it has an inverse modulo their least common
        // multiple. In small numbers, p = 29, q = 31 and e = 11 give lambda = 420 and d = 191,
        // since 11 * 191 = 2101 = 5 * 420 + 1.
        const CryptoPP::Integer lambda = CryptoPP::LCM(p - one, q - one);
        const CryptoPP::Integer d = e.InverseMod(lambda);
        auto impl = std::make_shared<Impl>();
        RsaPart part;
        // The last three values serve the Chinese remainder computation, and Crypto++ expects the
        // inverse of q modulo p, not the reverse. For the numbers above they are 191 mod 28 = 23,
        // 191 mod 30 = 11 and 15, since 31 * 15 leaves 1 modulo 29.
        part.function.Initialize(n, e, d, p, q, d % (p - one), d % (q - one), q.InverseMod(p));
        impl->key = std::move(part);
        return TestKey(std::move(impl));
    }
}

TestKey TestKey::rsaFromSeed(std::string_view label, unsigned bits, unsigned long exponent)
{
    // Size and exponent are part of the seed text, so one label gives unrelated keys for different
    // sizes. Any change to this format changes the derived keys.
    SeededRng rng("rsa|" + std::string(label) + "|" + std::to_string(bits) + "|" + std::to_string(exponent));
    return rsaGenerate(rng, bits, exponent);
}

TestKey TestKey::rsaFresh(unsigned bits, unsigned long exponent)
{
    CryptoPP::AutoSeededRandomPool rng;
    return rsaGenerate(rng, bits, exponent);
}

namespace {

TestKey::Impl makeEc(CryptoPP::RandomNumberGenerator& rng, Curve curve)
{
    EcPart part{curve, {}, {}};
    if (curve == Curve::C2tnb191v1) {
        const C2Curve c = c2tnb191v1();
        // The range 1 to order - 1 leaves out zero, which would give the point at infinity as the
        // public key.
        part.privateExponent = CryptoPP::Integer(rng, CryptoPP::Integer::One(), c.order - 1);
        const CryptoPP::EC2N::Point q = c.curve.ScalarMultiply(c.g, part.privateExponent);
        part.point.resize(c.curve.EncodedPointSize(false));
        c.curve.EncodePoint(part.point.data(), q, false);
    } else {
        const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> params(cryptoppCurveOid(curve));
        part.privateExponent = CryptoPP::Integer(rng, CryptoPP::Integer::One(), params.GetSubgroupOrder() - 1);
        const CryptoPP::ECP::Point q = params.ExponentiateBase(part.privateExponent);
        // false asks for the uncompressed form: 65 octets on the 256-bit curves and 97 on P-384.
        part.point.resize(params.GetCurve().EncodedPointSize(false));
        params.GetCurve().EncodePoint(part.point.data(), q, false);
    }
    TestKey::Impl impl;
    impl.key = std::move(part);
    return impl;
}

} // namespace

TestKey TestKey::ecFromSeed(std::string_view label, Curve curve)
{
    // The curve's OID keeps keys of one label on different curves apart, and the "ec" prefix keeps
    // them apart from RSA keys.
    SeededRng rng("ec|" + std::string(label) + "|" + curveOid(curve));
    return TestKey(std::make_shared<Impl>(makeEc(rng, curve)));
}

TestKey TestKey::ecFresh(Curve curve)
{
    CryptoPP::AutoSeededRandomPool rng;
    return TestKey(std::make_shared<Impl>(makeEc(rng, curve)));
}

bool TestKey::isRsa() const { return std::holds_alternative<RsaPart>(impl->key); }

unsigned TestKey::bits() const
{
    if (isRsa())
        return rsa().GetModulus().BitCount();
    switch (curve()) {
    case Curve::P256:
    case Curve::BrainpoolP256r1: return 256;
    case Curve::P384: return 384;
    case Curve::C2tnb191v1: return 191;
    }
    return 0;
}

// The reference points into the key's own data and must not outlive it.
const CryptoPP::InvertibleRSAFunction& TestKey::rsa() const
{
    const auto* part = std::get_if<RsaPart>(&impl->key);
    if (!part)
        throw std::logic_error("not an RSA key");
    return part->function;
}

Bytes TestKey::modulus() const { return magnitude(rsa().GetModulus()); }

Bytes TestKey::publicExponent() const { return magnitude(rsa().GetPublicExponent()); }

std::size_t TestKey::modulusOctets() const { return rsa().GetModulus().MinEncodedSize(); }

Bytes TestKey::rsaPublicKey() const
{
    // modulus() carries no sign octet, so it needs the unsigned encoder: a modulus with its top
    // bit set would otherwise read as negative.
    return der::sequence({der::integerUnsigned(modulus()), der::integerUnsigned(publicExponent())});
}

Bytes TestKey::applyPrivate(const Bytes& block) const
{
    const CryptoPP::Integer m = integerOf(block);
    // Raw RSA works on numbers below the modulus; a larger block would be reduced and could not be
    // recovered with the public key.
    if (m >= rsa().GetModulus())
        throw std::invalid_argument("block is not below the modulus");
    // The blinding factor does not change the result; a seeded generator keeps the run free of
    // system entropy.
    SeededRng rng("blinding");
    // The result is padded to the modulus length, because an RSA signature has that length even
    // when its number happens to be smaller.
    return encodeInteger(rsa().CalculateInverse(rng, m), modulusOctets());
}

Curve TestKey::curve() const
{
    const auto* part = std::get_if<EcPart>(&impl->key);
    if (!part)
        throw std::logic_error("not an elliptic-curve key");
    return part->curve;
}

Bytes TestKey::publicPoint() const
{
    // Called only for its check, so that an RSA key raises the std::logic_error of curve() and not
    // std::bad_variant_access.
    curve();
    return std::get<EcPart>(impl->key).point;
}

Bytes TestKey::ecdsaSha256(const Bytes& message) const
{
    if (curve() != Curve::P256)
        throw std::logic_error("ECDSA signatures are made with P-256 keys only");
    const EcPart& part = std::get<EcPart>(impl->key);
    // RFC 6979 derives the nonce from the private key and the message digest, so signing the same
    // message again gives the same signature.
    CryptoPP::ECDSA_RFC6979<CryptoPP::ECP, CryptoPP::SHA256>::Signer signer;
    signer.AccessKey().Initialize(CryptoPP::ASN1::secp256r1(), part.privateExponent);
    Bytes p1363(signer.MaxSignatureLength());
    SeededRng rng("ecdsa");
    p1363.resize(signer.SignMessage(rng, message.data(), message.size(), p1363.data()));
    // Crypto++ returns r and s side by side at equal width, 32 octets each for P-256. X.509 wants
    // a SEQUENCE of two INTEGERs, so the halves are encoded separately.
    const std::size_t half = p1363.size() / 2;
    return der::sequence({der::integerUnsigned(Bytes(p1363.begin(), p1363.begin() + static_cast<std::ptrdiff_t>(half))),
                          der::integerUnsigned(Bytes(p1363.begin() + static_cast<std::ptrdiff_t>(half), p1363.end()))});
}

Bytes TestKey::subjectPublicKeyInfo() const
{
    return isRsa() ? subjectPublicKeyInfo(RsaKeyForm::RsaEncryption) : subjectPublicKeyInfo(EcKeyForm::NamedCurve);
}

Bytes TestKey::subjectPublicKeyInfo(RsaKeyForm form, unsigned sizeParameter) const
{
    Bytes algorithm;
    switch (form) {
    case RsaKeyForm::RsaEncryption:
        algorithm = der::sequence({der::oid("1.2.840.113549.1.1.1"), der::null()});
        break;
    case RsaKeyForm::X509Size:
        // Zero stands for the key's real size; another value makes the algorithm state a size that
        // need not match the modulus.
        algorithm = der::sequence({der::oid("2.5.8.1.1"), der::integer(sizeParameter ? sizeParameter : bits())});
        break;
    case RsaKeyForm::X509Null:
        algorithm = der::sequence({der::oid("2.5.8.1.1"), der::null()});
        break;
    case RsaKeyForm::Oiw:
        algorithm = der::sequence({der::oid("1.3.14.3.2.11"), der::null()});
        break;
    }
    // Each form carries the same RSAPublicKey; only the AlgorithmIdentifier before it differs.
    return der::sequence({algorithm, der::bitString(rsaPublicKey())});
}

Bytes TestKey::subjectPublicKeyInfo(EcKeyForm form) const
{
    // The check in curve() runs before the reference is bound, so an RSA key fails here for each
    // form.
    const EcPart& part = [this]() -> const EcPart& {
        curve();
        return std::get<EcPart>(impl->key);
    }();
    switch (form) {
    case EcKeyForm::NamedCurve:
        return der::sequence({der::sequence({der::oid(kEcPublicKeyOid), der::oid(curveOid(part.curve))}),
                              der::bitString(part.point)});
    case EcKeyForm::UnknownCurve:
        // The point is unchanged and only the curve's OID is replaced, so the structure stays well
        // formed.
        return der::sequence({der::sequence({der::oid(kEcPublicKeyOid), der::oid(kUnknownCurveOid)}),
                              der::bitString(part.point)});
    case EcKeyForm::Explicit: {
        CryptoPP::DL_PublicKey_EC<CryptoPP::ECP> key;
        // Works for the prime-field curves only; for c2tnb191v1 cryptoppCurveOid throws.
        key.AccessGroupParameters().Initialize(cryptoppCurveOid(part.curve));
        // Makes Crypto++ write out the field, coefficients, generator and order in place of the
        // curve's OID.
        key.AccessGroupParameters().SetEncodeAsOID(false);
        CryptoPP::ECP::Point q;
        key.GetGroupParameters().GetCurve().DecodePoint(q, part.point.data(), part.point.size());
        key.SetPublicElement(q);
        CryptoPP::ByteQueue queue;
        key.DEREncode(queue);
        Bytes out(static_cast<std::size_t>(queue.MaxRetrievable()));
        queue.Get(out.data(), out.size());
        return out;
    }
    }
    throw std::invalid_argument("unknown key form");
}

Bytes TestKey::keyIdentifier() const
{
    // The hash covers only the content of the key's BIT STRING, without its tag, length and
    // unused-bits octet. The identifier therefore stays the same whichever form
    // subjectPublicKeyInfo writes.
    const Bytes key = isRsa() ? rsaPublicKey() : publicPoint();
    Bytes id(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(id.data(), key.data(), key.size());
    return id;
}

} // namespace simcerts
