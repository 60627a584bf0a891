// Key pairs of the test-certificate builder: RSA of any size from 512 bits with a chosen
// public exponent, and elliptic-curve keys on a few named curves. A key is derived from a label
// (the same key on every run, nothing stored) or made fresh and thrown away with the object.
// Copies share the key.
#pragma once

#include "sim/certs/Der.h"

#include <memory>
#include <string_view>

namespace CryptoPP {
class InvertibleRSAFunction;
class RandomNumberGenerator;
}

namespace simcerts {

enum class Curve {
    P256,            // prime256v1 / secp256r1, 1.2.840.10045.3.1.7
    P384,            // secp384r1, 1.3.132.0.34
    BrainpoolP256r1, // 1.3.36.3.3.2.8.1.1.7
    C2tnb191v1,      // characteristic-2 curve of ANSI X9.62, 1.2.840.10045.3.0.5
};

// The algorithm identifier under which an RSA key is written.
enum class RsaKeyForm {
    RsaEncryption, // 1.2.840.113549.1.1.1 with NULL parameters
    X509Size,      // 2.5.8.1.1 with an INTEGER key size (bits) as parameter
    X509Null,      // 2.5.8.1.1 with NULL parameters
    Oiw,           // 1.3.14.3.2.11 with NULL parameters
};

// The parameters under which an elliptic-curve key is written.
enum class EcKeyForm {
    NamedCurve,    // the curve's OBJECT IDENTIFIER
    Explicit,      // ECParameters written out (prime curves only)
    UnknownCurve,  // an OBJECT IDENTIFIER that names no curve: 1.3.6.1.4.1.99999.7.1
};

class TestKey {
public:
    // RSA with a modulus of exactly `bits` bits (512 to 4096; odd sizes too) and the given
    // public exponent (3, 65537, …).
    static TestKey rsaFromSeed(std::string_view label, unsigned bits, unsigned long exponent = 65537);
    static TestKey rsaFresh(unsigned bits, unsigned long exponent = 65537);
    static TestKey rsaGenerate(CryptoPP::RandomNumberGenerator& rng, unsigned bits, unsigned long exponent);
    static TestKey ecFromSeed(std::string_view label, Curve curve);
    static TestKey ecFresh(Curve curve);

    bool isRsa() const;
    bool isEc() const { return !isRsa(); }
    // RSA: the modulus bit length. EC: the size of the curve's field (256, 384, 191).
    unsigned bits() const;

    // RSA only (std::logic_error otherwise).
    const CryptoPP::InvertibleRSAFunction& rsa() const;
    Bytes modulus() const;          // big-endian magnitude, no leading zero octet
    Bytes publicExponent() const;
    std::size_t modulusOctets() const;
    Bytes rsaPublicKey() const;     // RSAPublicKey ::= SEQUENCE { modulus, publicExponent }
    // Raw RSA with the private key: block^d mod n as modulusOctets() octets. The block is read
    // as a big-endian number, which must be below the modulus.
    Bytes applyPrivate(const Bytes& block) const;

    // EC only (std::logic_error otherwise).
    Curve curve() const;
    Bytes publicPoint() const;      // 04 || X || Y
    // ECDSA over SHA-256 with k chosen as RFC 6979 says (deterministic), as the DER
    // SEQUENCE { r, s }. P-256 keys only.
    Bytes ecdsaSha256(const Bytes& message) const;

    // SubjectPublicKeyInfo in the standard form (rsaEncryption, or the named curve).
    Bytes subjectPublicKeyInfo() const;
    // RSA key under another algorithm identifier; sizeParameter 0 writes bits().
    Bytes subjectPublicKeyInfo(RsaKeyForm form, unsigned sizeParameter = 0) const;
    Bytes subjectPublicKeyInfo(EcKeyForm form) const;
    // SHA-1 of the subjectPublicKey BIT STRING of the standard form (RFC 5280, method 1).
    Bytes keyIdentifier() const;

    struct Impl;

private:
    explicit TestKey(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl;
};

// The OBJECT IDENTIFIER text of a curve.
const char* curveOid(Curve curve);

} // namespace simcerts
