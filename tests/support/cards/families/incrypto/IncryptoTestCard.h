// Incrypto (Camerfirma) test cards for the simulator's "incrypto" personality (T=1), with a
// certificate and a 1024-bit key from the test-certificate builder (sim/certs).
//
//   MF: EF 2F 02 (serial 0F 0A 0B 0C 0D 0E)
//   DF 3F00/2FFF: EF 82 28 (the 5-byte header 01 02 03 04 05, the certificate, 32 zero bytes),
//       PIN 90 "12345678" (8 characters, FF-padded block of 8, 3 tries), key 21 (decipher,
//       PIN 90)
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

sim::CardImage incryptoTestImage();

inline constexpr const char* incryptoPin = "12345678";

// The certificate (DER) and the key of the card.
ByteBuffer incryptoCertificate();
const sim::RsaKey& incryptoKey();
