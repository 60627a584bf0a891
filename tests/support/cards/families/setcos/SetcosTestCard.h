// The SETCOS test card for the simulator's "setcos" personality (T=0), with the certificate and
// 1024-bit key from the test-certificate builder (FamilyTestKeys.h).
//
//   MF 3F00: EF 2F E4 (8 bytes), DF 3F00/DF01 named D2 76 00 00 66 01 ("the application")
//   the application: EF C0 00 (the DS certificate), EF 00 60 (81 modulus, 82 exponent),
//       DF 3F00/DF01/DF02, PIN 01 "123456" (6 to 8 characters, travelling padded with 00 to
//       8 bytes), key 50 (signature and authentication, after PIN 01)
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

sim::CardImage setcosTestImage();

inline constexpr const char* setcosPin = "123456";

// The certificate (DER) and the card key of the module.
ByteBuffer setcosCertificate();
const sim::RsaKey& setcosKey();
