// TCOS 3.0 test cards for the simulator's "tcos30" personality: the card of the trusted
// channel's test PKI (sim::tcos30::testImageBuilder: EF 2F 02, PK.AUT.ICC in 45 70, root key 71
// and authentication key 01 in the MF) with the applications of the family, certificates and
// 1024-bit keys from the test-certificate builder (FamilyTestKeys): "sigg" (SigG signature),
// "ds", "auth", "enc" (NetKey) and "hessen" (the three HessenPKI keys).
//
//   DF 3F00/DF01, SigG D2 76 00 00 66 01: certificates C0 00, 43 31, 43 32 (sigg); key record
//       file 45 31; PIN 81 "12345678" (lengths 6 to 16) with PUK 83 "87654321"; key 84 (signs,
//       after PIN 81).
//   DF 3F00/DF02, NetKey D2 76 00 00 03 01 02: C0 00, 43 31, 43 32 (ds), C5 00, 43 71, 43 72
//       (auth), C2 00, 43 B1, 43 B2 (enc); key record files 45 31, 45 71, 45 B1; PIN 00 "123456"
//       with PUK 01 "87654321"; keys 80 (signs), 82 and 81 (decipher), after PIN 00.
//   DF 3F00/DF03, HessenPKI D2 76 00 01 05 00 01: 43 52, 43 53, 43 54; key record files 4E 03
//       to 4E 05; PIN 00 "654321"; keys 83, 84, 85 (decipher, after PIN 00).
//   Key record files: record 1 = 00 modulus, record 2 = 00 00 exponent.
//   The PINs of SigG and NetKey take VERIFY with data only in secure messaging (option
//   secured-pins).
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/CardImage.h"
#include "support/EnvOverride.h"
#include "support/ScratchDir.h"

#include <optional>
#include <set>
#include <string>

struct Tcos30CardOptions {
    // When set, only these certificate files hold a certificate ("DF01/C000", "DF02/4371", …);
    // the others are absent.
    std::optional<std::set<std::string>> certificates;
    // Certificate files that exist but begin with FF instead of 30.
    std::set<std::string> notCertificates;
    // The NetKey PIN 00 holds the null PIN (its delivery state).
    bool netKeyPinInDeliveryState = false;
};

sim::CardImage tcos30TestImage(const Tcos30CardOptions& options = {});

inline constexpr const char* tcos30SigGPin = "12345678";
inline constexpr const char* tcos30CardPin = "123456";
inline constexpr const char* tcos30HessenPin = "654321";

// The certificate (DER) and card key of a module: "sigg", "ds", "auth", "enc", "hessen".
ByteBuffer tcos30Certificate(const std::string& module);
const sim::RsaKey& tcos30Key(const std::string& module);
// "tcos30" in a PKCS#1 type 2 block under a module's public key.
ByteBuffer tcos30Cryptogram(const std::string& module);

// The terminal key store of the channel's test PKI, written into a scratch directory and
// named by PALVORIN_TCOS30_KEY_STORE for as long as the object lives (no INI file of the user
// is read either: XDG_CONFIG_HOME points into the scratch directory). Throws
// std::runtime_error when the store cannot be written.
struct Tcos30KeyStoreSetting {
    Tcos30KeyStoreSetting();
    ScratchDir dir;
    EnvOverride configHome;
    std::optional<EnvOverride> store;
};
