// The SECCOS test card (the ZKA test card) for the simulator's "seccos" personality (T=1), with
// certificates and 1024-bit keys from the test-certificate builder (FamilyTestKeys.h).
//
//   MF 3F00: EF 00 03 (record 1: the serial number), EF 00 16 (record 1: 03 and the live counter
//       of PIN 03), PIN 03 "12345" (5 to 12 characters, as they are), DF 3F00/DF01 named
//       D2 76 00 00 66 01 ("the application")
//   the application: EF C0 00, C5 00, C2 00 (the DS, AUTH and KE certificates), EF 0E 04, 0E 02,
//       0E 03 (their public keys: 81 modulus with a leading 00, 82 exponent), EF 00 16 (record 1:
//       81 and the live counter of PIN 81), PIN 81 "123456" (5 to 12 digits, travelling in
//       format-2 blocks), key 84 (signature, after PIN 81), keys 82 and 83 (authentication and
//       decipher, after PIN 03)
// Options: keyUses limits the card's key operations (then 69 84, see the personality);
// atrRow19 gives the ATR of row 19.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

sim::CardImage seccosTestImage(int keyUses = -1, bool atrRow19 = false);

inline constexpr const char* seccosDsPin = "123456";
inline constexpr const char* seccosAuthPin = "12345";
inline constexpr const char* seccosSerial = "5A 4B 41 00 00 00 00 17";

// The certificates (DER) and card keys of the modules "ds", "auth" and "ke".
ByteBuffer seccosCertificate(const std::string& module);
const sim::RsaKey& seccosKey(const std::string& module);
