// Helpers of the certificate-builder tests: running a program, finding the openssl command,
// temporary directories, and checking a signature with Crypto++'s own verifiers.
#pragma once

#include "sim/certs/Der.h"
#include "support/RunProgram.h"
#include "support/ScratchDir.h"

#include <optional>
#include <string>
#include <vector>

namespace certtest {

using ::RunResult;

// Runs argv[0] (searched in PATH) with the arguments, no shell involved, and waits for it.
inline RunResult run(const std::vector<std::string>& argv) { return runProgram(argv); }

// The full path of a program in PATH, if there is one.
std::optional<std::string> findInPath(const std::string& program);

// A fresh private directory, removed with the object (the shared scratch directory).
using TempDir = ::ScratchDir;

// True when the signature of the signed structure (certificate or attribute certificate:
// SEQUENCE { body, algorithm, BIT STRING }) verifies under the public key of the issuer
// certificate: RSASS<PKCS1v15, H> for RSA keys (whatever algorithm identifier the key has),
// the ECDSA verifier for P-256 keys. hash names H ("sha1", "sha256", …, "md2").
bool cryptoppVerifies(const simcerts::Bytes& signedDer, const simcerts::Bytes& issuerCertificate,
                      const std::string& hash);

// PEM text of a DER certificate.
std::string toPem(const simcerts::Bytes& der);

// Seconds since 1970 of a GeneralizedTime text YYYYMMDDhhmmssZ.
long long epochOfGeneralizedTime(const std::string& text);

} // namespace certtest
