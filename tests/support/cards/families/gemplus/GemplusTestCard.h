// The Gemplus test card for the simulator's "gemplus" personality (T=0), with a certificate and
// a 1024-bit key from the test-certificate builder (sim/certs):
//   MF: PIN 02 "1234" (3 tries, lengths 4 to 8, stored padded with FF to 8); DF 01 00 with
//       EF 01 01 (the serial number 0A 1B 2C 3D 4E 5F 60 71);
//   DF 3F00/5015 named A0 00 00 00 63 "PKCS-15": EF 45 41 with the certificate followed by 32
//       zero bytes; key 00 (the signature key, behind PIN 02).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

sim::CardImage gemplusTestImage();

inline constexpr const char* gemplusPin = "1234";

ByteBuffer gemplusCertificate();
const sim::RsaKey& gemplusKey();
