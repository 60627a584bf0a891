// CardOS 4.3 test cards for the simulator's "cardos43" personality, one image per profile group,
// all built from one description (a list of modules, PINs and labels) with certificates and
// 1024-bit keys from the test-certificate builder (FamilyTestKeys.h).
//
// Every image:
//   MF: EF 2F 02 (5A 07 and cardosSerial), EF 2F 03 (the transport PIN "12345" and 00),
//       EF.DIR 2F 00 (the PKCS#15 application at 3F00 5015), PIN 01 with PUK 02, F0 "12345"
//       when a module of the profile has it.
//   DF 3F00/5015 named A0 00 00 00 63 "PKCS-15": ODF 50 31, TokenInfo 50 32 (the card label
//       as its label, tagged [0] as PKCS#15 has it, after serial number and manufacturer; for PKIBw "Technology Nexus" as
//       manufacturer and "PKIBw-Karte 2.0" as label), EF 56 00 (TC TrustCenter, the label
//       between other bytes), PrKDF 44 00 (the keys private objects), CDF 44 01, AODF 44 03 naming the modules
//       below (one PIN object per module: the reference, the path of the directory the PIN
//       lives in, its lengths, the stored length its fixed length, no padding); DF 43 04 with the certificates (43 F1, 43 01, 43 02, 43 03) and the six issuer
//       certificates C7 08, C0 0E, C7 0E, C0 0F, C7 0F, C0 08; key DFs 50 72/4B 01, 4B 02,
//       4B 03 with their public-key EFs (TLV 81 modulus, 82 exponent).
//   The signature application D2 76 00 00 66 01 (DF 3F00/1F00; 3F00/1003 for TC TrustCenter,
//       3F00/2FFF for PKIBw): public key 01 02 (C1 00), PIN 81 with its PUK, transport PIN F1
//       "12345", EF FE 15 (one record 00 00 00 01, or 00 00 00 00 for a card that waits for
//       its PINs), the signature key 82.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

enum class CardosProfile {
    tkarvo20,     // "T-KARVO card 2.0 2c": 0x07000043 ds, 0x07000044 auth, 0x07000045 ke
    multicard20,  // "T-VELD multicard 2.0 2c": 0x07000046 ds, 0x07000047 auth, 0x07000048 ke; new
    card22,       // "T-KARVO card 2.2 2c": 0x07000049 ds, 0x0700004A auth; new
    card24,       // "T-KARVO card 2.4 2c": 0x07000052 ds, 0x07000053 auth; new
    kzv11,        // "KZV card 1.1": 0x0700004B auth (listed by no label)
    trustCenter,  // EF 56 00 "TC TrustCenter QSign  ": 0x07000091 ds, 0x07000093 auth, 0x07000094 ke
    pkiBw,        // "Technology Nexus", "PKIBw-Karte 2.0": 0x07000060 ds, 0x07000061 to 0x07000064
};

struct CardosCardOptions {
    // EF 01 85 (the key-encipherment key) cannot be read.
    bool keUnreadable = false;
    // A file left out (path from the MF, e.g. "3F00/5015/4304/4301").
    std::string withoutFile{};
    // EF 50 32 cannot be read.
    bool labelUnreadable = false;
    // EF FE 15 with a second record.
    bool twoPinRecords = false;
    // EF 2F 02 without its data object 5A.
    bool serialWithoutTag = false;
    // The answer to GET DATA 00 CA 01 81 (hex); none: 6A 88.
    std::string uid{};
    // The PKCS#15 application also lists its issuer certificate: EF C7 08 holds the family's CA
    // certificate (familyTestCaCertificate), named by a trusted-certificates directory (ODF [5],
    // CDF 3F00/5015/4402, label "CardOS Test CA").
    bool trustedIssuer = false;
};

sim::CardImage cardosTestImage(CardosProfile profile, const CardosCardOptions& options = {});

// PINs of the images: the signature PIN 81 and the card PIN 01 of the initialised cards (6
// digits on the T-KARVO 2.0 and KZV cards, 8 on the others; the new cards hold them too, but
// wait for them to be set), the PUKs, the transport PIN.
inline constexpr const char* cardosSignaturePin6 = "123456";
inline constexpr const char* cardosCardPin6 = "654321";
inline constexpr const char* cardosSignaturePin8 = "12345678";
inline constexpr const char* cardosCardPin8 = "87654321";
inline constexpr const char* cardosTransportPin = "12345";
inline constexpr const char* cardosSerial = "43 00 00 11 22 33 44";

// The certificates (DER) and card keys of the modules: "ds", "auth", "ke", "ds2" …
ByteBuffer cardosCertificate(const std::string& module);
// Their issuer's certificate (self-signed, "CardOS Test CA"): EF C7 08 with trustedIssuer.
ByteBuffer cardosCaCertificate();
const sim::RsaKey& cardosKey(const std::string& module);
// "cardos" in a PKCS#1 type 2 block under a module's public key.
ByteBuffer cardosCryptogram(const std::string& module);
