// TCOS 2 test cards for the simulator's "tcos2" personality, with certificates and 1024-bit
// keys from the test-certificate builder (sim/certs): "ds" (signature), "auth"
// (authentication, deciphers too) and "enc" (key exchange).
//
// tcos2TestImage (ATR row 2, or row 3 with Tcos2CardOptions::atrRow3):
//   MF: EF 2F 02 (5A 08 01 02 … 08), EF.DIR 2F 00 (records 61 { 4F, 50 } for SigG and NetKey),
//       PIN 00 "123456" (lengths 6 to 8) with PUK 01 "87654321".
//   DF 3F00/DF01, the SigG application D2 76 00 00 66 01: certificates C0 00, 43 31, 43 32
//       (ds) and C2 00 (auth), each followed by 32 zero bytes; key record files 45 31 (ds) and
//       45 B1 (auth); EF 1F 00 (A0 with PIN 81, A4 C0 00 key 81, AA C2 00 key 81); PIN 81
//       "12345678"; keys 81 (ds, signs) and 81 (auth, authenticates and deciphers).
//   DF 3F00/5000, NetKey D2 76 00 00 03 01 02: C0 00, 43 31, 43 32 (ds), C1 00, 43 71, 43 72
//       (auth), C2 00, 43 B1, 43 B2 (enc); 45 31, 45 71, 45 B1; EF 1F 00 (A0 with PIN 00, A4
//       43 31 key 80, AA 43 71 key 82, AA 43 B1 key 81); keys 80 (ds), 82 (auth), 81 (enc),
//       all after PIN 00.
//   DF 3F00/5100, Datev (DF name, the ASCII text "D27600007702"): C5 00 (auth), C2 00 (enc),
//       45 71, 45 B1, EF 1F 00; PIN 01 in its delivery state (the null PIN, six 00 bytes);
//       keys 82 (auth) and 81 (enc) after that PIN.
//   DF 3F00/4101, HessenPKI (no name): 43 52 (auth), 43 53 (enc), 43 54 (auth), key record
//       files 4E 03 to 4E 05, EF 1F 00; keys 83, 84, 85 after PIN 00.
//   Key record files: record 1 = 01 L 00 modulus, record 2 = 02 L 00 exponent (L the length
//   after it). SigG and NetKey also hold EF 45 C1, the record file that receives the terminal's
//   public key (two records, 01 01 00 and 02 01 00 until it is written).
// tcos2PostImage: MF with EF 2F 02 and DF 3F00/8000 (no DF 01) holding PIN 81 "246810" and
//   the applications 6601 (D2 76 00 00 66 01: C0 00 ds, signature key), DF03 (named DF 03:
//   83 20 auth, key 80) and DF02 (named DF 02: 82 20 enc, key 80).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"

#include <string>

struct Tcos2CardOptions {
    // ATR row 3 (other values in its masked bytes) instead of row 2.
    bool atrRow3 = false;
    // The HessenPKI key file 4E 04 cannot be read.
    bool hessenKey2Unreadable = false;
    // NetKey's 43 71 filled with FF (43 72 holds the certificate).
    bool netKeyAuthCert1Empty = false;
    // SigG's 43 31 filled with FF.
    bool sigGCert2Empty = false;
    // Plain VERIFY with data refused (69 82): PINs only under a session key.
    bool securePinEntry = false;
};

sim::CardImage tcos2TestImage(const Tcos2CardOptions& options = {});
sim::CardImage tcos2PostImage();

// The PIN values of the test cards.
inline constexpr const char* tcos2SigGPin = "12345678";
inline constexpr const char* tcos2CardPin = "123456";
inline constexpr const char* tcos2Puk = "87654321";
inline constexpr const char* tcos2PostPin = "246810";

// The certificates (DER) and keys of the modules: "ds", "auth", "enc".
ByteBuffer tcos2Certificate(const std::string& module);
const sim::RsaKey& tcos2Key(const std::string& module);
// "tcos2" in a PKCS#1 type 2 block under a module's public key.
ByteBuffer tcos2Cryptogram(const std::string& module);
// The ATR of the images (row 2, or the row-3 variant).
sim::Bytes tcos2Atr(bool row3);
