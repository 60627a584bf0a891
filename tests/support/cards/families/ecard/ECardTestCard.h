// Austrian e-card G2 test cards for the simulator's "ecard-g2" personality (T=1), with
// certificates and 1024-bit keys from the test-certificate builder (sim/certs).
//
//   MF: EF 2F 02 (serial 0E 01 02 03 04 05 06 07), PIN 01 "1234" (3 tries)
//   DF 3F00/D012 named D0 40 00 00 17 00 12 01: EF C0 00 (the DS certificate, then 32 zero
//       bytes), PIN 81 "123456" (3 tries), key 80 02 00 (signature, PIN 81)
//   DF 3F00/D013 named D0 40 00 00 17 00 13 01: EF 2F 01 (the AUTH certificate), key 80 02 00
//       (signature and authentication, PIN 01)
// The PINs are stored as the ISO 9564 format 2 blocks the card receives. Tests change the
// image for other states: image.options["transport-pins"] = "81" (69 84 to VERIFY without
// data), a PIN's tries, a certificate file's first byte.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

sim::CardImage ecardTestImage();

inline constexpr const char* ecardPin81 = "123456";
inline constexpr const char* ecardPin01 = "1234";

// The certificates (DER) and keys of the modules "ds" and "auth".
ByteBuffer ecardCertificate(const std::string& module);
const sim::RsaKey& ecardKey(const std::string& module);
