// A CardOS card (basic card type 0x07000000) with a PKCS#15 application, for recognition from
// PKCS#15 data (with the test family's probe, which lists no card type of its own).
//
// Four complete keys, each with its own PIN:
//   "Signatur"          key path 40 01 (relative, no directory), certificate 3F00 5015 C000,
//                       key reference 84, local PIN 01 (ASCII, 6 to stored 8)
//   "Entschluesselung"  key path the DF 3F00 5015 4B02, certificate C1 00 (relative) with a
//                       length beyond 50000, key reference 85, global UTF-8 PIN 02 (stored 12)
//   "Ohne Datei"        its certificate file C2 00 is missing on the card
//   "Halbbyte"          a half-nibble BCD PIN
// and a fifth key without certificate. Both certificate files hold fixtureCert("ee").
#pragma once

#include "sim/card/CardImage.h"
#include "support/pkcs15/CardImage.h"

#include <vector>

inline constexpr const char* cardOsAtr = "3B F2 18 00 02 C1 0A 31 FE 55 C8 07 76";

// The card's files by their paths from the MF (EF(DIR), ODF, TokenInfo, the directory files and
// the two certificate files).
std::vector<CardImageFile> pkcs15CardOsFiles();
// A CardOS card (T=1) holding the files: DF 3F00/5015 named by the PKCS#15 AID, DF
// 3F00/5015/4B02, EF 2F E4 (0A 0B 0C 0D) in the MF with withSerial unless a file takes its
// place, then every file whose path the simulator can hold (from 3F 00, through no EF); the
// others are left out.
sim::CardImage cardOsImage(const std::vector<CardImageFile>& files, bool withSerial);
// cardOsImage of pkcs15CardOsFiles.
sim::CardImage pkcs15CardOs(bool withSerial);
