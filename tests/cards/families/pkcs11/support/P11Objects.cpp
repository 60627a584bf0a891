/*
 * Builds attribute templates for RSA keys and X.509 certificates and does PKCS#1 v1.5 work on the
 * host. The builders chain add calls, each of which stores a copy of its value in the object's
 * entry list; attributes() then hands out pointers into that list, so a P11Object has to outlive
 * its template. The encryption and signature helpers use no P11Object and need no token: they take
 * the key or certificate directly.
 */
#include "support/P11Objects.h"

#include "sim/certs/CertificateView.h"

#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstring>

namespace {

// Big-endian with leading zeros dropped and no sign byte: 65537 gives 01 00 01, and a modulus with
// its top bit set gets no 00 in front. Zero still takes one byte.
P11Bytes magnitude(const CryptoPP::Integer& value)
{
    P11Bytes out(value.MinEncodedSize());
    value.Encode(out.data(), out.size(), CryptoPP::Integer::UNSIGNED);
    return out;
}

P11Bytes toP11(const simcerts::Bytes& bytes)
{
    return P11Bytes(bytes.begin(), bytes.end());
}

} // namespace

P11Object& P11Object::add(CK_ATTRIBUTE_TYPE type, const P11Bytes& value)
{
    // There is no search for an existing type, so adding one twice puts two entries into the
    // template; set is the way to override a builder's value.
    entries.push_back({type, value});
    return *this;
}

P11Object& P11Object::addULong(CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    // Cryptoki reads the value as a CK_ULONG in memory, so the bytes keep the host's width and
    // byte order.
    P11Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return add(type, bytes);
}

P11Object& P11Object::addBool(CK_ATTRIBUTE_TYPE type, bool value)
{
    return add(type, P11Bytes{static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)});
}

P11Object& P11Object::set(CK_ATTRIBUTE_TYPE type, const P11Bytes& value)
{
    // The first entry of the type is overwritten where it stands, which keeps the template's
    // order.
    for (Entry& entry : entries)
        if (entry.type == type) {
            entry.value = value;
            return *this;
        }
    return add(type, value);
}

P11Object& P11Object::setBool(CK_ATTRIBUTE_TYPE type, bool value)
{
    return set(type, P11Bytes{static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)});
}

// The pointers hold while the object lives and the entry's value is not replaced by set. A
// temporary object lasts until the end of the full expression, long enough for the call its
// template is passed to. The const_cast is there because the attribute's value pointer is not
// const; the receiver must not write through it.
std::vector<CK_ATTRIBUTE> P11Object::attributes() const
{
    std::vector<CK_ATTRIBUTE> out;
    for (const Entry& entry : entries)
        out.push_back({entry.type, const_cast<CK_BYTE*>(entry.value.data()), static_cast<CK_ULONG>(entry.value.size())});
    return out;
}

P11Object rsaPublicKey(const simcerts::TestKey& key, const P11Bytes& id, bool verify, bool encrypt)
{
    P11Object object;
    object.addULong(CKA_CLASS, CKO_PUBLIC_KEY)
        .addULong(CKA_KEY_TYPE, CKK_RSA)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_PRIVATE, false)
        .add(CKA_ID, id)
        .add(CKA_MODULUS, toP11(key.modulus()))
        .add(CKA_PUBLIC_EXPONENT, toP11(key.publicExponent()))
        .addBool(CKA_VERIFY, verify)
        .addBool(CKA_ENCRYPT, encrypt);
    return object;
}

// isPrivate sets CKA_PRIVATE and CKA_SENSITIVE together, so false gives a key that is neither.
P11Object rsaPrivateKey(const simcerts::TestKey& key, const P11Bytes& id, bool sign, bool decrypt, bool isPrivate)
{
    const CryptoPP::InvertibleRSAFunction& rsa = key.rsa();
    P11Object object;
    object.addULong(CKA_CLASS, CKO_PRIVATE_KEY)
        .addULong(CKA_KEY_TYPE, CKK_RSA)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_PRIVATE, isPrivate)
        .addBool(CKA_SENSITIVE, isPrivate)
        .add(CKA_ID, id)
        .add(CKA_MODULUS, magnitude(rsa.GetModulus()))
        .add(CKA_PUBLIC_EXPONENT, magnitude(rsa.GetPublicExponent()))
        .add(CKA_PRIVATE_EXPONENT, magnitude(rsa.GetPrivateExponent()))
        .add(CKA_PRIME_1, magnitude(rsa.GetPrime1()))
        .add(CKA_PRIME_2, magnitude(rsa.GetPrime2()))
        .add(CKA_EXPONENT_1, magnitude(rsa.GetModPrime1PrivateExponent()))
        .add(CKA_EXPONENT_2, magnitude(rsa.GetModPrime2PrivateExponent()))
        .add(CKA_COEFFICIENT, magnitude(rsa.GetMultiplicativeInverseOfPrime2ModPrime1()))
        .addBool(CKA_SIGN, sign)
        .addBool(CKA_DECRYPT, decrypt);
    return object;
}

P11Object certificateObject(const ByteBuffer& der, const P11Bytes& id)
{
    const simcerts::Bytes bytes(der.data(), der.data() + der.size());
    const simcerts::CertificateView view(bytes);
    P11Object object;
    object.addULong(CKA_CLASS, CKO_CERTIFICATE)
        .addULong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .addBool(CKA_TOKEN, true)
        .addBool(CKA_PRIVATE, false)
        .add(CKA_ID, id)
        .add(CKA_SUBJECT, toP11(view.subject().bytes()))
        .add(CKA_ISSUER, toP11(view.issuer().bytes()))
        .add(CKA_SERIAL_NUMBER, toP11(view.serial().bytes()))
        .add(CKA_VALUE, toP11(bytes));
    return object;
}

ByteBuffer rsaEncryptPkcs1(const simcerts::TestKey& key, const ByteBuffer& data)
{
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSAES_PKCS1v15_Encryptor encryptor(key.rsa());
    // The ciphertext is as long as the modulus: 128 bytes for a 1024-bit key, which leaves 117 for
    // data. Crypto++ throws on longer input.
    ByteVec out(static_cast<int>(encryptor.CiphertextLength(data.size())));
    encryptor.Encrypt(rng, data.data(), data.size(), out.data());
    return out;
}

// Instead of parsing the padding, this rebuilds the expected block and compares all k bytes, so a
// deviation anywhere in the block gives false.
bool signatureOpensUnder(const ByteBuffer& cert, const ByteBuffer& data, const ByteBuffer& signature)
{
    const simcerts::Bytes bytes(cert.data(), cert.data() + cert.size());
    const simcerts::CertificateView view(bytes);
    // SubjectPublicKeyInfo: the BIT STRING holds RSAPublicKey { modulus, publicExponent }.
    const simcerts::DerNode rsaKey = simcerts::DerNode::parse(view.subjectPublicKeyInfo()[1].bitStringOctets());
    const simcerts::Bytes modulus = rsaKey[0].content();
    const simcerts::Bytes exponent = rsaKey[1].content();
    // A DER INTEGER with its top bit set carries a leading 00. Decoding as unsigned absorbs it, so
    // k below is 128 and not 129 for a 1024-bit modulus.
    const CryptoPP::Integer n(modulus.data(), modulus.size(), CryptoPP::Integer::UNSIGNED);
    const CryptoPP::Integer e(exponent.data(), exponent.size(), CryptoPP::Integer::UNSIGNED);
    const CryptoPP::Integer s(signature.data(), signature.size(), CryptoPP::Integer::UNSIGNED);
    const std::size_t k = n.MinEncodedSize();
    // The 11 bytes are 00 01, at least eight FF and the 00 separator. This bound also keeps the
    // indexes below inside the block.
    if (static_cast<std::size_t>(signature.size()) != k || data.size() + 11 > static_cast<int>(k))
        return false;
    std::vector<CK_BYTE> opened(k);
    a_exp_b_mod_c(s, e, n).Encode(opened.data(), opened.size());
    std::vector<CK_BYTE> block(k, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // With k = 128 and 51 bytes of data the separator lands at 76 and the data at 77, leaving FF
    // in 2 to 75.
    block[k - data.size() - 1] = 0x00;
    std::memcpy(block.data() + (k - data.size()), data.data(), data.size());
    return opened == block;
}
