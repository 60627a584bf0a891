// Micardo 3 test cards for the simulator's "orga-micardo3" personality, with certificates and
// 1024-bit keys from the test-certificate builder (FamilyTestKeys.h).
//
//   MF: EF 2F 05 (10 bytes: the state byte, then 00), the eSign PIN (reference 00, 01 or 02 by
//       subtype: 0, 1 or 2) "54321", or empty when the state's low four bits are 4; without
//       GET DATA EF 2F 02 holds the serial number 08 15 47 11 00 00 00 42
//   DF 3F00/DF01 named D2 76 00 00 66 01: C0 00 (the DS certificate), PIN 81 "12345", key 84
//       (signature, PIN 81)
//   DF 3F00/DF02 named A0 00 00 01 67 "ESIGN": C5 00 (AUTH certificate), C2 00 (KE
//       certificate), keys 82 (authentication) and 83 (decipher), both behind the eSign PIN
// GET DATA 00 CA 00 DA answers 11 22 33 44 55 66 77 88 unless uidByGetData is false (6A 88).
// PINs take 5 to 8 digits.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

struct Micardo3Card {
    int subtype = 2;
    bool uidByGetData = true;
    std::uint8_t pinState = 0x36;
};

sim::CardImage micardo3TestImage(const Micardo3Card& card = {});

inline constexpr const char* micardo3Pin81 = "12345";
inline constexpr const char* micardo3ESignPin = "54321";
inline constexpr const char* micardo3Uid = "11 22 33 44 55 66 77 88";
inline constexpr const char* micardo3Serial = "08 15 47 11 00 00 00 42";

// The certificates (DER) and card keys of the modules "ds", "auth" and "ke".
ByteBuffer micardo3Certificate(const std::string& module);
const sim::RsaKey& micardo3Key(const std::string& module);
