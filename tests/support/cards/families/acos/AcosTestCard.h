// ACOS test cards for the simulator's "acos" personality, with certificates and 1024-bit keys
// from the test-certificate builder (FamilyTestKeys.h).
//
//   DF 3F00/4543 named A0 00 00 01 18 45 43: C0 02 (the DS certificate), PIN 81 "123456"
//       (6 to 8 characters, travelling padded with 00 to 8 bytes), key 88 (signature, PIN 81)
//   DF 3F00/454E named A0 00 00 01 18 45 4E: C0 01 (the AUTH certificate), EF D0 01 (the serial
//       number 0A 1B 2C 3D 4E 5F 60 71; left out when withSerial is false), PIN 81 "1234" (4 to
//       8 characters, padded likewise), key 88 (authentication and decipher, PIN 81)
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

sim::CardImage acosTestImage(bool withSerial = true);

inline constexpr const char* acosDsPin = "123456";
inline constexpr const char* acosAuthPin = "1234";
inline constexpr const char* acosSerial = "0A 1B 2C 3D 4E 5F 60 71";

// The certificates (DER) and card keys of the modules "ds" and "auth".
ByteBuffer acosCertificate(const std::string& module);
const sim::RsaKey& acosKey(const std::string& module);
