/*
 * Supplies the families' tests with repeatable RSA keys, module and CA certificates, digest inputs
 * and the two PKCS#1 v1.5 operations needed to check a card. Keys come from seeds built from the
 * issuer's label, so the CA key that signs a module certificate is the one in the CA certificate.
 * Modules and CA certificates are cached behind a lock and returned by reference. Encryption and
 * signature checks build their padded blocks by hand and use only the public key.
 */
#include "support/cards/families/FamilyTestKeys.h"

#include "cards/model/CardCertKeys.h"
#include "crypto/TavricKey.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/NameBuilder.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/rsa.h>

#include <algorithm>

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

sim::Bytes integerBytes(const CryptoPP::Integer& value)
{
    // The shortest unsigned big-endian form: 65537 becomes 01 00 01, without a leading zero byte.
    sim::Bytes out(value.MinEncodedSize());
    value.Encode(out.data(), out.size());
    return out;
}

FamilyTestModule makeModule(const FamilyTestIssuer& issuer, const std::string& module, std::uint8_t serial,
                            unsigned bits)
{
    const std::string label = issuer.label;
    const std::string name = issuer.name;
    // A 1024-bit key has no size in its seed, while other sizes add one: module ds at 2048 bits
    // ends in \"-ds-2048\". Changing this scheme would change the keys and every certificate made
    // from them.
    const std::string keyLabel = bits == 1024 ? label + "-" + module : label + "-" + module + "-" + std::to_string(bits);
    const simcerts::TestKey key = simcerts::TestKey::rsaFromSeed(keyLabel, bits);
    // The CA key stays at 1024 bits whatever the module's size. Seed and size must match those in
    // familyTestCaCertificate, or module certificates would no longer verify against that
    // certificate.
    const simcerts::TestKey ca = simcerts::TestKey::rsaFromSeed(label + "-ca", 1024);
    simcerts::CertificateSpec spec;
    spec.serial = {issuer.serialHigh, serial};
    spec.issuer = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", name + " Test CA").der();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", name + " " + module).der();
    spec.subjectPublicKeyInfo = key.subjectPublicKeyInfo();
    FamilyTestModule made{key, {}, simcerts::buildCertificate(spec, ca)};
    const CryptoPP::InvertibleRSAFunction& rsa = key.rsa();
    // The simulator's key is assembled from the same numbers as the certified one, so what the
    // card signs opens with the certificate. A refusal throws instead of caching an empty key.
    if (!sim::RsaKey::fromComponents(integerBytes(rsa.GetModulus()), integerBytes(rsa.GetPublicExponent()),
                                     integerBytes(rsa.GetPrivateExponent()), integerBytes(rsa.GetPrime1()),
                                     integerBytes(rsa.GetPrime2()), made.cardKey))
        throw std::logic_error(label + " test key " + module);
    return made;
}

} // namespace

const FamilyTestModule& familyTestModule(const FamilyTestIssuer& issuer, const std::string& module, unsigned bits)
{
    static std::mutex lock;
    static std::map<std::string, std::map<std::string, FamilyTestModule>> families;
    std::lock_guard<std::mutex> guard(lock);
    std::map<std::string, FamilyTestModule>& modules = families[issuer.label];
    // The size is part of the cache name, so one module at 1024 and at 2048 bits gives two entries
    // with separate serials.
    const std::string name = bits == 1024 ? module : module + "-" + std::to_string(bits);
    auto it = modules.find(name);
    if (it == modules.end()) {
        // Counted per issuer label in request order, starting at 1, so the order of first requests
        // shows in the certificates.
        const std::uint8_t serial = static_cast<std::uint8_t>(modules.size() + 1);
        it = modules.emplace(name, makeModule(issuer, module, serial, bits)).first;
    }
    // The reference stays valid after the lock is released, since map nodes keep their place and
    // no entry is removed.
    return it->second;
}

const sim::Bytes& familyTestCaCertificate(const FamilyTestIssuer& issuer)
{
    static std::mutex lock;
    static std::map<std::string, sim::Bytes> made;
    std::lock_guard<std::mutex> guard(lock);
    auto it = made.find(issuer.label);
    if (it == made.end()) {
        const simcerts::TestKey ca = simcerts::TestKey::rsaFromSeed(std::string(issuer.label) + "-ca", 1024);
        simcerts::CertificateSpec spec;
        spec.serial = {issuer.serialHigh};
        // Issuer and subject are the same name because the CA signs itself. It must equal the
        // issuer name in makeModule, or the module certificates would not chain to this one.
        spec.issuer = spec.subject = simcerts::NameBuilder()
                                         .add("C", "DE")
                                         .add("O", "Palvorin Test")
                                         .add("CN", std::string(issuer.name) + " Test CA")
                                         .der();
        spec.subjectPublicKeyInfo = ca.subjectPublicKeyInfo();
        // These mark the certificate as a CA; in X.509, key usage bits 5 and 6 are certificate
        // signing and CRL signing.
        spec.extensions = {simcerts::ext::basicConstraints(true), simcerts::ext::keyUsage({5, 6})};
        const auto der = simcerts::buildCertificate(spec, ca);
        it = made.emplace(issuer.label, sim::Bytes(der.begin(), der.end())).first;
    }
    return it->second;
}

sim::Bytes familyCertificateFile(const FamilyTestIssuer& issuer, const std::string& module)
{
    sim::Bytes file = familyTestModule(issuer, module).certificate;
    // The zero bytes imitate a card file larger than its content, so a reader has to take the
    // certificate's length from its DER header. The file is a copy; the cached certificate stays
    // unpadded.
    file.resize(file.size() + 32, 0x00);
    return file;
}

ByteBuffer familySha256DigestInfo()
{
    const sim::Bytes bytes = sim::hex("30 31 30 0D 06 09 60 86 48 01 65 03 04 02 01 05 00 04 20 BA 78 16 BF 8F 01 CF EA "
                                      "41 41 40 DE 5D AE 22 23 B0 03 61 A3 96 17 7A 9C B4 10 FF 61 F2 00 15 AD");
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

ByteBuffer familySha1DigestInfo()
{
    const sim::Bytes bytes = sim::hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14 A9 99 3E 36 47 06 81 6A BA 3E 25 71 "
                                      "78 50 C2 6C 9C D0 D8 9D");
    return ByteBuffer(bytes.data(), static_cast<int>(bytes.size()));
}

ByteBuffer familyEncryptedFor(const sim::RsaKey& key, const sim::Bytes& message)
{
    // The block is 00 02, padding, 00, message. The filler must not be zero, since the first zero
    // after the type byte ends the padding; a constant one makes the ciphertext repeatable.
    sim::Bytes block(key.modulusBytes(), 0x5A);
    block[0] = 0x00;
    block[1] = 0x02;
    // With a 128-byte modulus and a 16-byte message the separator lands at index 111 and the
    // message fills 112 to 127. Callers must keep the message to at most modulusBytes() - 11
    // bytes, which leaves the eight padding bytes PKCS#1 requires.
    block[block.size() - message.size() - 1] = 0x00;
    std::copy(message.begin(), message.end(), block.end() - static_cast<std::ptrdiff_t>(message.size()));
    sim::Bytes cipher;
    if (!key.publicOperation(block, cipher))
        throw std::logic_error("test key refuses a block");
    return ByteBuffer(cipher.data(), static_cast<int>(cipher.size()));
}

bool familySignatureOpens(const ByteBuffer& certificate, const ByteBuffer& data, const ByteBuffer& signature)
{
    TavricKey key;
    ByteBuffer modulus;
    ByteBuffer exponent;
    // The 11 covers the three fixed bytes and the minimum of eight FF bytes. A 35-byte DigestInfo
    // therefore needs a modulus of at least 46 bytes.
    if (!getRsaKeyFromCert(certificate, key) || !key.getKeyBytes(modulus, exponent) || modulus.size() < data.size() + 11)
        return false;
    const CryptoPP::Integer n(modulus.data(), modulus.size());
    const CryptoPP::Integer e(exponent.data(), exponent.size());
    const CryptoPP::Integer s(signature.data(), signature.size());
    // A value at or above the modulus is no signature, even when it opens to the block modulo n.
    if (s >= n)
        return false;
    std::vector<BYTE> opened(modulus.size());
    // Encode fills the full modulus length with leading zeros, so the block's first 00 is kept and
    // both vectors have equal size.
    a_exp_b_mod_c(s, e, n).Encode(opened.data(), opened.size());
    std::vector<BYTE> block(modulus.size(), 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // For 35 bytes of data under a 128-byte modulus the separator is at index 92, with 90 FF bytes
    // before it.
    block[block.size() - data.size() - 1] = 0x00;
    std::copy(data.data(), data.data() + data.size(), block.end() - data.size());
    // The expected block is compared whole instead of parsing the opened one, so altered padding
    // or misplaced data fails too.
    return opened == block;
}

sim::Bytes familyAscii(const char* text)
{
    // The length stops at the terminating zero, which is not part of the result.
    return sim::Bytes(text, text + std::char_traits<char>::length(text));
}
