/*
 * Builds and checks the RSA certificates of a test key hierarchy, and packs its keys into a
 * terminal key store and a simulated card image. makeCertificate and openCertificate are two sides
 * of one layout: the first pads, hashes and signs a body, the second recovers it and hands back
 * the key inside, so a change to one must be matched in the other. testPki holds the one shared
 * set of keys, made on first use and constant afterwards. The test store and the image both draw
 * on it, so the terminal's certificate chain ends at the root key that the card holds.
 */
#include "sim/card/personalities/Tcos30Pki.h"

#include "sim/card/ImageBuilder.h"
#include "sim/card/ImageText.h"
#include "sim/card/IsoCore.h"

#include <crypto++/integer.h>
#include <crypto++/sha.h>

#include <stdexcept>

namespace sim::tcos30 {

namespace {

// Half of keyBytes: the primes of a 1024-bit key, and the exponents reduced by them, fit in 64
// bytes each.
constexpr std::size_t componentLength = 64;
constexpr std::size_t remainderHeaderLength = 3;  // 5F 38 L
// 1 + 12 + 12 + 128 = 153 bytes. The rest of a body is the exponent field: 14 bytes in the
// 167-byte CA body, 13 in the 166-byte terminal body.
constexpr std::size_t bodyFixedLength = 1 + referenceLength + referenceLength + keyBytes;

// Fixed seeds of the test PKI. The terminal's modulus must lie above the card's, so that the
// card can encipher any value below its own modulus for the terminal (the N − S answer).
constexpr std::uint64_t rootSeed = 7101;
constexpr std::uint64_t caSeed = 7102;
constexpr std::uint64_t terminalSeed = 7109;
constexpr std::uint64_t iccSeed = 7104;
constexpr std::uint64_t strangerSeed = 7105;

Bytes sha1(const Bytes& data)
{
    Bytes digest(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(digest.data(), data.data(), data.size());
    return digest;
}

// The terminating zero is left out: "DETSC" gives 5 bytes, which caReference needs to come to 4 +
// 5 + 3 = 12.
Bytes text(const char* ascii)
{
    return Bytes(ascii, ascii + std::char_traits<char>::length(ascii));
}

TestPki makePki()
{
    TestPki pki;
    pki.root = RsaKey::generate(1024, rootSeed);
    pki.ca = RsaKey::generate(1024, caSeed);
    pki.terminal = RsaKey::generate(1024, terminalSeed, 3);
    pki.icc = RsaKey::generate(1024, iccSeed);
    pki.stranger = RsaKey::generate(1024, strangerSeed);
    // Both moduli follow from their seeds, so a new terminalSeed or iccSeed can reverse the order.
    // The throw then stops testPki before a store or an image is made from such keys.
    if (toNumber(pki.terminal.modulus()) <= toNumber(pki.icc.modulus()))
        throw std::logic_error("test PKI: the terminal modulus must lie above the card's");
    pki.caCertificate = makeCertificate(pki.root, kindCa, rootReference(), caReference(), pki.ca, caCertificateLength);
    pki.terminalCertificate = makeCertificate(pki.ca, kindTerminal, caReference(), terminalReference(), pki.terminal,
                                              terminalCertificateLength);
    return pki;
}

}  // namespace

CryptoPP::Integer toNumber(const Bytes& bytes)
{
    return CryptoPP::Integer(bytes.data(), bytes.size());
}

Bytes fromNumber(const CryptoPP::Integer& value, std::size_t size)
{
    Bytes out(size);
    value.Encode(out.data(), out.size());
    return out;
}

Bytes rootReference()
{
    Bytes reference(referenceLength, 0x00);
    reference.back() = 0x71;
    return reference;
}

Bytes caReference()
{
    return concat({{0x00, 0x00, 0x00, 0x00}, text("DETSC"), {0x12, 0x01, 0x06}});
}

Bytes terminalReference()
{
    return concat({{0x00, 0x00, 0x00, 0x00}, text("MORVANE0")});
}

Bytes makeCertificate(const RsaKey& signer, std::uint8_t kind, const Bytes& car, const Bytes& chr,
                      const RsaKey& subject, std::size_t totalLength)
{
    // The minimum of 132 + 3 + 1 bytes keeps the unsigned subtraction below from wrapping and
    // leaves at least one byte for the remainder.
    if (signer.modulusBytes() != keyBytes || subject.modulusBytes() != keyBytes || car.size() != referenceLength ||
        chr.size() != referenceLength || totalLength < signatureObjectLength + remainderHeaderLength + 1)
        throw std::invalid_argument("certificate: key or reference does not fit the layout");
    const std::size_t remainder = totalLength - signatureObjectLength - remainderHeaderLength;
    const std::size_t bodyLength = recoverableLength + remainder;
    const Bytes exponent = subject.publicExponent();
    // A remainder above 0x7F would need more than the single length byte counted in
    // remainderHeaderLength. The second test ensures that the resize below never cuts into the
    // modulus.
    if (remainder > 0x7F || bodyLength < bodyFixedLength + exponent.size())
        throw std::invalid_argument("certificate: the body does not fit the length");

    Bytes body = concat({{kind}, car, chr, subject.modulus()});
    // Zeros fill the gap so that the exponent ends flush with the body: a one-byte exponent 03 in
    // the 166-byte terminal body is preceded by 12 zeros.
    body.resize(bodyLength - exponent.size(), 0x00);
    body.insert(body.end(), exponent.begin(), exponent.end());

    // 1 + 106 + 20 + 1 = 128 bytes, the size of the signer's modulus. The top bit of 6A is clear,
    // so the block's number is below a modulus whose top bit is set.
    Bytes block = {0x6A};
    block.insert(block.end(), body.begin(), body.begin() + recoverableLength);
    const Bytes hash = sha1(body);
    block.insert(block.end(), hash.begin(), hash.end());
    block.push_back(0xBC);
    Bytes signature;
    if (!signer.privateOperation(block, signature))
        throw std::invalid_argument("certificate: the signing key refused the block");

    return concat({iso::tlv(0x5F37, signature), iso::tlv(0x5F38, Bytes(body.begin() + recoverableLength, body.end()))});
}

// The fields of out are assigned once the hash matches, but one more test follows, so out can be
// filled although the result is false. Use it only on true.
bool openCertificate(const Bytes& n, const Bytes& e, const Bytes& certificate, CvCertificateBody& out)
{
    if (n.size() != keyBytes || e.empty() || certificate.size() < signatureObjectLength + remainderHeaderLength)
        return false;
    const std::size_t remainder = certificate.size() - signatureObjectLength - remainderHeaderLength;
    if (certificate[0] != 0x5F || certificate[1] != 0x37 || certificate[2] != 0x81 || certificate[3] != 0x80 ||
        certificate[132] != 0x5F || certificate[133] != 0x38 || certificate[134] != remainder || remainder > 0x7F)
        return false;
    const CryptoPP::Integer modulus = toNumber(n);
    const CryptoPP::Integer signature(certificate.data() + 4, keyBytes);
    if (signature >= modulus)
        return false;
    CryptoPP::Integer j = a_exp_b_mod_c(signature, toNumber(e), modulus);
    // Byte 0 is the lowest one, where the trailer BC belongs. With an odd exponent, a signature
    // given as n − S yields n − J, and subtracting from the modulus brings J back. A block that is
    // neither form fails the 6A and BC tests.
    if (j.GetByte(0) != 0xBC)
        j = modulus - j;
    const Bytes block = fromNumber(j, keyBytes);
    if (block.front() != 0x6A || block.back() != 0xBC)
        return false;
    Bytes body(block.begin() + 1, block.begin() + 1 + recoverableLength);
    body.insert(body.end(), certificate.begin() + signatureObjectLength + remainderHeaderLength, certificate.end());
    if (sha1(body) != Bytes(block.begin() + 1 + recoverableLength, block.end() - 1))
        return false;
    if (body.size() <= bodyFixedLength)
        return false;
    auto at = body.begin();
    out.kind = *at++;
    out.car.assign(at, at + referenceLength);
    at += referenceLength;
    out.chr.assign(at, at + referenceLength);
    at += referenceLength;
    out.modulus.assign(at, at + keyBytes);
    at += keyBytes;
    // Drops the padding that makeCertificate wrote. A field of zeros only leaves the exponent
    // empty, which the return refuses, as it does a modulus with a clear top bit.
    while (at != body.end() && *at == 0x00)
        ++at;
    out.exponent.assign(at, body.end());
    return !out.exponent.empty() && (out.modulus.front() & 0x80) != 0;
}

const TestPki& testPki()
{
    // Initialised on the first call, even when several threads arrive together. If makePki throws,
    // the next call tries again.
    static const TestPki pki = makePki();
    return pki;
}

Bytes keyStoreBytes(const RsaKey& terminal, const Bytes& caCertificate, const Bytes& terminalCertificate)
{
    const CryptoPP::Integer d = toNumber(terminal.privateExponent());
    const CryptoPP::Integer p = toNumber(terminal.primeP());
    const CryptoPP::Integer q = toNumber(terminal.primeQ());
    Bytes content = iso::tlv(0x02, {0x01});
    // The order is part of the store's format, since the four elements share the tag 04. No
    // inverse of q is stored, so a reader that recombines results mod p and mod q has to derive
    // it.
    for (const CryptoPP::Integer& component : {d % (p - 1), d % (q - 1), p, q}) {
        Bytes value = fromNumber(component, componentLength);
        Bytes element = iso::tlv(0x04, value);
        content.insert(content.end(), element.begin(), element.end());
        wipe(value);
        wipe(element);
    }
    for (const Bytes* certificate : {&caCertificate, &terminalCertificate}) {
        const Bytes element = iso::tlv(0x04, *certificate);
        content.insert(content.end(), element.begin(), element.end());
    }
    Bytes store = iso::tlv(0x30, content);
    wipe(content);
    return store;
}

Bytes testKeyStoreBytes()
{
    const TestPki& pki = testPki();
    return keyStoreBytes(pki.terminal, pki.caCertificate, pki.terminalCertificate);
}

bool writeKeyStore(const std::string& path, const Bytes& store, std::string& error)
{
    // Built from the iterator range, so zero bytes inside the DER data are kept.
    std::string content(store.begin(), store.end());
    const bool ok = writePrivateFile(path, content, error);
    std::fill(content.begin(), content.end(), '\0');
    return ok;
}

CardImage testImage(const TestCardOptions& options)
{
    return testImageBuilder(options).build();
}

ImageBuilder testImageBuilder(const TestCardOptions& options)
{
    const TestPki& pki = testPki();
    ImageBuilder builder("tcos30");
    builder.ef("3F00/2F02", iso::tlv(0x5A, options.serialNumber));
    // Without the file the card still holds the private key 01; only the readable copy of its
    // public half is missing.
    if (options.withPublicKeyFile) {
        // The modulus as a positive number: a leading zero byte before its top bit.
        const Bytes modulus = concat({{0x00}, pki.icc.modulus()});
        builder.records("3F00/4570", {modulus, pki.icc.publicExponent()});
    }
    builder.df("3F00/DF01", hex("D2 76 00 00 66 01"))
        .rsaKey("3F00", {0x71}, pki.root)
        .keyUse(false, false, false)
        .rsaKey("3F00", {0x01}, pki.icc)
        .keyUse(false, false, true);
    if (options.complementAnswer)
        builder.option("auth-answer", "complement");
    return builder;
}

}  // namespace sim::tcos30
