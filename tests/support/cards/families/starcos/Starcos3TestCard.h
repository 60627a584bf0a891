// STARCOS 3.x and 3.2 test cards for the simulator's "starcos3x" and "starcos32" personalities,
// with certificates and keys from the test-certificate builder (FamilyTestKeys.h): 1024-bit keys
// for the signature and authentication modules, a 2048-bit key for the encryption module (its
// cryptograms need command chaining or an extended length).
//
//   MF: EF 2F 02 the serial number 12 34 56 78 9A BC DE F0; PIN 01 (global) "246810"
//   STARCOS 3.x: DF 3F00/DF02 named A0 00 00 01 67 "ESIGN" with C0 00 / 0E 01 (DS), C5 00 /
//       0E 11 (AUTH), C2 00 / 0E 21 (KE), PIN 81 "13579"; keys 84 (signature, PIN 81), 86
//       (authentication, PIN 01), 93 (decipher, PIN 01)
//   STARCOS 3.2: DF 3F00/DF01 named D2 76 00 00 66 01 with C0 00 / 0E 01 (DS), PIN 81 "135790"
//       (or the transport PIN "24680"), key 84 and EF 00 15 whose record 1 holds 7B with 9F 22
//       (the security evaluation counter); DF 3F00/DF02 (eSign) with C5 00 / 0E 11, C2 00 / 0E 21,
//       keys 86 and 93
// Certificate files hold the DER and 32 zero bytes; public-key files the objects 81 (00 and the
// modulus) and 82 (the exponent). PINs are stored as format-2 blocks.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <optional>
#include <string>

struct Starcos3Card {
    bool starcos32 = false;
    // "mcard", "mcard100" or "card".
    std::string variant = "mcard";
    sim::Protocol protocol = sim::Protocol::T1;
    // STARCOS 3.2: the value byte of 9F 22 in EF 00 15 (none: no EF 00 15).
    std::optional<std::uint8_t> counter;
    // STARCOS 3.2: PIN 81 still holds the transport PIN.
    bool transport = false;
    bool exactLe = false;
    // The answer to GET DATA DF 20 instead of the variant's (hex).
    std::optional<std::string> versionData;
    // The first byte of the DS certificate file (empty: the certificate).
    std::optional<std::uint8_t> dsCertificateByte;
};

// A card of the generation and variant, everything else as the defaults say.
Starcos3Card starcos3Card(bool starcos32, const std::string& variant, sim::Protocol protocol = sim::Protocol::T1);
sim::CardImage starcos3TestImage(const Starcos3Card& card = {});

inline constexpr const char* starcos3SignaturePin = "13579";
inline constexpr const char* starcos32SignaturePin = "135790";
inline constexpr const char* starcos32TransportPin = "24680";
inline constexpr const char* starcos3GlobalPin = "246810";
inline constexpr const char* starcos3Serial = "12 34 56 78 9A BC DE F0";

// The certificates (DER) and card keys of the modules "ds", "auth" and "ke" (2048 bits).
ByteBuffer starcos3Certificate(const std::string& module);
const sim::RsaKey& starcos3Key(const std::string& module);
