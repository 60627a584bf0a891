// TerminalKeyStore: the terminal's key material of the TCOS 3.0 trusted channel, read at run
// time from a file the operator provides. Nothing of it is built into the program.
//
// Where: the environment variable PALVORIN_TCOS30_KEY_STORE, else the entry KeyStore in the
// section [TrustedChannel] of the program's INI file (readProgramIni, the file that also holds
// the trace configuration). The path must be absolute. There is no default: without a
// setting the trusted channel cannot be built and the TCOS 3.0 cards refuse the secured PIN
// entry.
//
// The file must be a regular file of the user running the program that neither group nor
// others may access (mode 0600 or 0400), at most 4096 bytes. Its format (DER):
//
//   TerminalKeyStore ::= SEQUENCE {
//       version             INTEGER (1),
//       a                   OCTET STRING (SIZE (64)),   -- d mod (p − 1), big-endian
//       b                   OCTET STRING (SIZE (64)),   -- d mod (q − 1)
//       p                   OCTET STRING (SIZE (64)),   -- the prime factors of the
//       q                   OCTET STRING (SIZE (64)),   --   1024-bit modulus
//       caCertificate       OCTET STRING (SIZE (196)),  -- the CA's card-verifiable certificate
//       terminalCertificate OCTET STRING (SIZE (195)) } -- the terminal's: 132 + 63 bytes
//
// with definite lengths and nothing after the sequence. A refused store is traced with its
// path and the reason, never with any of its content. Every buffer that held the file is
// zeroed when it is released. sim/tcos30's palvorin-tcos30-keystore writes a store of test
// keys.
#pragma once

#include "foundation/core/ByteBuffer.h"

#include <string>

class CwlInvocation;

struct TerminalKeyMaterial {
    static constexpr int componentLength = 64;
    static constexpr int caCertificateLength = 196;
    static constexpr int terminalCertificateLength = 195;

    SecretByteVec a;
    SecretByteVec b;
    SecretByteVec p;
    SecretByteVec q;
    SecretByteVec caCertificate;
    SecretByteVec terminalCertificate;

    void clear();
};

class TerminalKeyStore {
public:
    static constexpr const char* environmentVariable = "PALVORIN_TCOS30_KEY_STORE";
    static constexpr const char* iniSection = "TrustedChannel";
    static constexpr const char* iniKey = "KeyStore";
    static constexpr int maxFileSize = 4096;

    // The configured path (environment, then INI); empty when none is set.
    static std::string configuredPath();
    // Reads the configured store. False, with "no terminal key store configured" or the
    // refusal traced into the scope, when there is none or it is refused; out is then empty.
    static bool read(CwlInvocation* scope, TerminalKeyMaterial& out);
    // Reads and checks one file (the ownership and mode rules above).
    static bool readFile(CwlInvocation* scope, const std::string& path, TerminalKeyMaterial& out);
    // The format alone; false with the reason (a text without content) for anything else.
    static bool parse(const ByteBuffer& bytes, TerminalKeyMaterial& out, std::string& why);
};
