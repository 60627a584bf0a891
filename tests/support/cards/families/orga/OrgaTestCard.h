// Orga Micardo 2.1 test cards for the simulator's "orga-micardo21" personality, with
// certificates and 1024-bit keys from the test-certificate builder (sim/certs).
//
// standard (cards 0x01000001 to 0x01000003):
//   MF: EF 2F E4 (serial 0A 0B 0C 0D 0E 0F 10 11), EF 00 15 records 83 02 01 01 (PIN 01) and
//       83 02 00 02 (PUK 00), EF 00 16 records 90 01 03 91 01 01 (tag 90 follows the live
//       counter), PIN 01 "654321" (plain), PUK 00 "12345678" (stored padded with 00 to 8),
//       DF 50 15 with EF 60 38: PKCS#15 PIN objects for PIN 82 (local, stored length 8) and
//       PIN 01 (stored length 6).
//   DF 3F00/DF01 named D2 76 00 00 66 01: certificates C0 00 (DS), C5 00 (AUTH), C2 00 (KE)
//       followed by 32 zero bytes; public keys 00 60 to 00 62 (81 modulus, 82 exponent);
//       EF 00 13 records 83 02 5x 00 90 02 00 nn (counters 10, 20, 30); EF 00 15 record
//       83 02 02 01 (local PIN 2), EF 00 16 record 90 01 03 91 01 01; PIN 82 "123456" (stored
//       padded to 8, PUK 00); keys 80 50 00 (signature, PIN 82), 80 51 00 and 80 52 00
//       (authentication and decipher, PIN 01).
// pskbw (cards 0x01000004 to 0x01000007, 0x01000009): the application also holds C0 08,
//   C0 0E, C7 0E, C6 00 and 00 63, its EF 00 15 cannot be read; PIN 01 is stored padded, no
//   PUK; DF 3F00/4100 named "Admin" holds C0 61 and 00 61 and key 80 01 00; key 80 53 00.
// tBrim (card 0x01000008): no D2 76 00 00 66 01; DF 3F00/5015 holds EF 45 42 (certificate),
//   00 62 and key 80 02 00 (PIN 01) besides EF 60 38.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

enum class OrgaCardKind { standard, pskbw, tBrim };

sim::CardImage orgaTestImage(OrgaCardKind kind, sim::Protocol protocol = sim::Protocol::T1);

// The PIN values of the test cards.
inline constexpr const char* orgaPin82 = "123456";
inline constexpr const char* orgaPin01 = "654321";
inline constexpr const char* orgaPuk = "12345678";

// The certificates (DER) and keys of the modules: "ds" (C0 00, 45 42), "auth" (C5 00, C6 00,
// C0 61) and "ke" (C2 00).
ByteBuffer orgaCertificate(const std::string& module);
const sim::RsaKey& orgaKey(const std::string& module);

// A PKCS#15 PIN object of EF 60 38: flags (local or not), reference, minimum and stored length,
// the maximum when not negative.
sim::Bytes orgaPinObject(bool local, std::uint8_t reference, int minLength, int storedLength, int maxLength = 8);
