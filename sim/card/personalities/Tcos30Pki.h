// The test PKI of the TCOS 3.0 trusted channel: its keys from fixed seeds, the card-verifiable
// certificates in the project's test layout, the terminal key store the program reads, and
// the card image of the "tcos30" personality (Tcos30.h).
//
// Certificate layout (ours; real TCOS 3.0 cards take only their issuer's certificates, and
// the program only passes the bytes on):
//
//   certificate = 5F 37 81 80 <signature, 128 bytes>      the signature object (132 bytes)
//                 5F 38 L <M2, L bytes>                    the remainder object
//   body        = kind (1) ‖ CAR (12) ‖ CHR (12) ‖ modulus (128) ‖ exponent (the rest,
//                 big-endian with leading zeros)
//   signature   = RSA private operation of the signing key on 6A ‖ M1 ‖ SHA-1(body) ‖ BC,
//                 where M1 is the first 106 bytes of the body and M2 the rest
//                 (ISO/IEC 9796-2 scheme 1 with message recovery, 1024-bit signing keys)
//
// The CA certificate is 196 bytes (M2 61 bytes, exponent field 14 bytes), the terminal
// certificate 195 (M2 60 bytes, exponent field 13 bytes), which the program sends as 132 and
// 63 bytes. CAR names the key that signed (the verifier's reference), CHR the key inside.
#pragma once

#include "sim/card/Bytes.h"
#include "sim/card/CardImage.h"
#include "sim/card/ImageBuilder.h"
#include "sim/card/RsaKey.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace CryptoPP {
class Integer;
}

namespace sim::tcos30 {

// Unsigned big-endian numbers of the card side and the PKI.
CryptoPP::Integer toNumber(const Bytes& bytes);
// The number in exactly `size` bytes (its low bytes when it is longer).
Bytes fromNumber(const CryptoPP::Integer& value, std::size_t size);

constexpr std::size_t signatureObjectLength = 132;
constexpr std::size_t recoverableLength = 106;
constexpr std::size_t referenceLength = 12;
constexpr std::size_t keyBytes = 128;
constexpr std::size_t caCertificateLength = 196;
constexpr std::size_t terminalCertificateLength = 195;
constexpr std::uint8_t kindCa = 0x41;        // 'A'
constexpr std::uint8_t kindTerminal = 0x54;  // 'T'

// The 12-byte references: the card's root key (eleven zero bytes and 71), the CA key
// (00 00 00 00 "DETSC" 12 01 06) and the terminal key (00 00 00 00 "MORVANE0").
Bytes rootReference();
Bytes caReference();
Bytes terminalReference();

struct CvCertificateBody {
    std::uint8_t kind = 0;
    Bytes car;
    Bytes chr;
    Bytes modulus;
    Bytes exponent;  // without leading zeros
};

// A certificate of `subject`'s public key in the layout above, signed by `signer` (1024
// bits), `totalLength` bytes long. Throws std::invalid_argument when the key does not fit.
Bytes makeCertificate(const RsaKey& signer, std::uint8_t kind, const Bytes& car, const Bytes& chr,
                      const RsaKey& subject, std::size_t totalLength);

// The card's check of a certificate under the public key (n, e): the signature object and
// the remainder in their places, the recovered block 6A … BC (or its complement n − J),
// SHA-1 over the whole body. False for anything else.
bool openCertificate(const Bytes& n, const Bytes& e, const Bytes& certificate, CvCertificateBody& out);

struct TestPki {
    RsaKey root;      // the card's root key, reference 71
    RsaKey ca;        // the certification authority that signs terminal certificates
    RsaKey terminal;  // the terminal's key pair: public exponent 3, modulus above the card's
    RsaKey icc;       // the card's PK.AUT.ICC pair, private key reference 01
    RsaKey stranger;  // belongs to no PKI: certificates it signs are refused
    Bytes caCertificate;        // CA key under the root (196 bytes)
    Bytes terminalCertificate;  // terminal key under the CA (195 bytes)
};

// Made once per process from fixed seeds.
const TestPki& testPki();

// The key store the program reads, DER:
//   SEQUENCE { INTEGER 1, OCTET STRING a, OCTET STRING b, OCTET STRING p, OCTET STRING q,
//              OCTET STRING caCertificate, OCTET STRING terminalCertificate }
// with a = d mod (p − 1), b = d mod (q − 1), p and q of the terminal key, each 64 bytes
// big-endian.
Bytes keyStoreBytes(const RsaKey& terminal, const Bytes& caCertificate, const Bytes& terminalCertificate);
// The store of the test PKI.
Bytes testKeyStoreBytes();
// Writes a store with mode 0600 (a temporary file, then a rename); false with the reason.
bool writeKeyStore(const std::string& path, const Bytes& store, std::string& error);

struct TestCardOptions {
    // The value of data object 5A in EF 2F 02 (its last 8 bytes are the card's IDICC).
    Bytes serialNumber = {0x0A, 0x0B, 0xD2, 0x76, 0x00, 0x00, 0x03, 0x01, 0x42, 0x17};
    // Record file 45 70 with the modulus (record 1) and exponent (record 2) of PK.AUT.ICC.
    bool withPublicKeyFile = true;
    // INTERNAL AUTHENTICATE answers the N − S form always (image option "auth-answer").
    bool complementAnswer = false;
};

// A "tcos30" card: EF 2F 02, record file 45 70, DF 3F00/DF01 named D2 76 00 00 66 01 (the
// signature directory of the tests), the root key 71 and the authentication key 01 in the MF.
CardImage testImage(const TestCardOptions& options = {});
// The same card as a builder, for images that add applications to it.
ImageBuilder testImageBuilder(const TestCardOptions& options = {});

}  // namespace sim::tcos30
