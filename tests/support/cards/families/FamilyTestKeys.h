// Certificates and card keys of the card families' test modules, made with the test-certificate
// builder (sim/certs): one 1024-bit RSA key per module, derived from a label (the same key on
// every run), and its certificate from the family's test CA.
//
//     const FamilyTestIssuer orga{"orga", "Orga", 0x4F};
//     const FamilyTestModule& ds = familyTestModule(orga, "ds");
//     image.ef("3F00/DF01/C000", ds.certificate).rsaKey("3F00/DF01", ref, ds.cardKey);
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/card/Bytes.h"
#include "sim/card/RsaKey.h"
#include "sim/certs/TestKey.h"

#include <cstdint>
#include <string>

// A family's test CA: the key labels begin with `label`, the names with `name`.
struct FamilyTestIssuer {
    const char* label;
    const char* name;
    // The first byte of the certificates' serial numbers.
    std::uint8_t serialHigh;
};

struct FamilyTestModule {
    simcerts::TestKey key;
    // The same key as the simulated card holds it.
    sim::RsaKey cardKey;
    // DER.
    sim::Bytes certificate;
};

// The module's key from the label "<label>-<module>", certified by the key "<label>-ca" (issuer
// C=DE, O=Palvorin Test, CN=<name> Test CA; subject CN=<name> <module>), serial number
// {serialHigh, n} with n counting the family's modules in the order of their first use. Made once
// per process. Another key size than 1024 bits (a module whose cryptograms need more than one
// short command) makes a key of its own, from the label "<label>-<module>-<bits>".
const FamilyTestModule& familyTestModule(const FamilyTestIssuer& issuer, const std::string& module,
                                         unsigned bits = 1024);

// The family's CA certificate: self-signed by the key "<label>-ca" (C=DE, O=Palvorin Test,
// CN=<name> Test CA; serial {serialHigh}; basic constraints CA, key usage keyCertSign and cRLSign),
// the issuer of every module certificate. Made once per process.
const sim::Bytes& familyTestCaCertificate(const FamilyTestIssuer& issuer);

// The module's certificate as the certificate file of a test card holds it: the DER followed by
// 32 zero bytes.
sim::Bytes familyCertificateFile(const FamilyTestIssuer& issuer, const std::string& module);

// The SHA-256 DigestInfo of "abc" (51 bytes).
ByteBuffer familySha256DigestInfo();
// The SHA-1 DigestInfo of "abc" (35 bytes), for the cards that sign SHA-1 hashes only.
ByteBuffer familySha1DigestInfo();
// A PKCS#1 type 2 block (padding bytes 5A) of the message under the key's public operation.
ByteBuffer familyEncryptedFor(const sim::RsaKey& key, const sim::Bytes& message);
// Whether the signature opens, under the key of the DER certificate, to the PKCS#1 type 1 block
// of the data.
bool familySignatureOpens(const ByteBuffer& certificate, const ByteBuffer& data, const ByteBuffer& signature);
// The characters of a text as bytes (PIN values of the test images).
sim::Bytes familyAscii(const char* text);
