// STARCOS 2 test cards for the simulator's "starcos2" personality, with certificates and
// 1024-bit keys from the test-certificate builder (sim/certs). Serial number (80 F6 00 00)
// 12 34 56 78 9A BC DE F0 on both.
//
// StarCert (cards 0x03000033 to 0x03000035): DF 3F00/DF01 named D2 76 00 00 66 01 with the
//   certificates C0 00 (DS), C5 00 (AUTH), C2 00 (KE), each followed by 32 zero bytes;
//   EF EF 10 with record 1 00 00 00 01 (the PIN waits for its first setting); PIN 99 "13579"
//   (3 tries, lengths 5 to 8, stored padded with 00 to 8); keys 84 (signature), 82
//   (authentication), 85 (decipher), each behind PIN 99.
// S-Trust (cards 0x03000036, 0x03000037): DF 3F00/5015 named A0 00 00 00 63 "PKCS-15" with
//   EF 43 00: three DER objects (long length forms 82, 81, 82; the second short form 30 7F in
//   the layout shortForm), the DS certificate fourth, the AUTH certificate fifth;
//   EF 44 00: private keys 84 (id 45) and 85 (id 46); EF 44 04: the certificates 45 and 46 with
//   their offsets and sizes in EF 43 00 (both directories absent in the layouts walk and
//   shortForm); PIN 82 "97531" with PUK 83 "12345678" (stored padded with 00 to 8); keys 84
//   (signature) and 85 (authentication) behind PIN 82.
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

sim::CardImage starCertTestImage(sim::Protocol protocol = sim::Protocol::T1);

enum class STrustLayout { directories, walk, shortForm };
sim::CardImage sTrustTestImage(STrustLayout layout = STrustLayout::directories, sim::Protocol protocol = sim::Protocol::T1);

inline constexpr const char* starCertPin = "13579";
inline constexpr const char* sTrustPin = "97531";

// The certificates (DER) and keys of the modules: StarCert "ds", "auth", "ke"; S-Trust
// "strust-ds", "strust-auth".
ByteBuffer starcosCertificate(const std::string& module);
const sim::RsaKey& starcosKey(const std::string& module);

// Where the S-Trust certificates lie in EF 43 00.
int sTrustCertificateOffset(const std::string& module);
