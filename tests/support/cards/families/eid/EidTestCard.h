// Spanish eID test cards for the simulator's "eid-spain" personality (T=0), with a certificate
// and a 1024-bit key from the test-certificate builder (sim/certs).
//
//   MF named "Master.File": PIN 00 "12345678" (lengths 4 to 16, 3 tries), key 01 (signature and
//       decipher, PIN 00)
//   DF 3F00/6061: EF 70 01, the certificate as a zlib stream (compressed here with Crypto++),
//       at the file's start, behind the prefix 18 00 01 (18 looks like a zlib header but is
//       none), or not compressed at all (undecodable)
//   DF 3F00/5015 named A0 00 00 00 63 "PKCS-15": EF 50 32, TokenInfo 30 { 02 01 00, 04 08
//       <11 … 88>, 0C 08 "DGP-FNMT", 14 04 "DNIe" }
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

enum class EidCertificateFile { atStart, behindPrefix, undecodable };

sim::CardImage eidTestImage(EidCertificateFile certificate = EidCertificateFile::atStart);

inline constexpr const char* eidPin = "12345678";
// The length of the prefix of EidCertificateFile::behindPrefix.
inline constexpr int eidCertificatePrefix = 3;

// The certificate (DER) and the key of the card.
ByteBuffer eidCertificate();
const sim::RsaKey& eidKey();
// The UID readUID makes of the TokenInfo: 0D 00, "DNIe", 11 22 33 44 55 66 77 88.
ByteBuffer eidUid();
// The bytes in a zlib stream (Crypto++'s ZlibCompressor).
sim::Bytes zlibCompressed(const sim::Bytes& bytes);
