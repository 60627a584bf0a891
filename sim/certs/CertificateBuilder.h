// X.509 certificates for tests: a body laid out field by field from a CertificateSpec, signed
// with a TestKey. Every field is written as the CertificateSpec says, so that refused shapes
// can be made as easily as good ones: version 1, 2 or 3, unique identifiers, extra or missing
// body elements, any serial octets, any time texts.
#pragma once

#include "sim/certs/Der.h"
#include "sim/certs/SignatureBuilder.h"
#include "sim/certs/TestKey.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simcerts {

// A validity time: the text as given, as UTCTime or GeneralizedTime.
struct CertTime {
    bool generalized = false;
    std::string text;

    static CertTime utc(std::string_view text) { return {false, std::string(text)}; }
    static CertTime generalizedTime(std::string_view text) { return {true, std::string(text)}; }
    Bytes der() const;
};

struct CertificateSpec {
    // 1 writes no version field; any other value n writes [0] EXPLICIT INTEGER n - 1.
    int version = 3;
    Bytes serial{0x01};                 // content octets of the serialNumber INTEGER, as given
    Bytes issuer;                       // Name
    CertTime notBefore = CertTime::utc("050101000000Z");
    CertTime notAfter = CertTime::utc("301231235959Z");
    Bytes subject;                      // Name
    Bytes subjectPublicKeyInfo;
    std::optional<Bytes> issuerUniqueId;  // [1] IMPLICIT BIT STRING: octets after the unused-bits octet
    std::optional<Bytes> subjectUniqueId; // [2] IMPLICIT BIT STRING
    std::vector<Bytes> extensions;      // Extension entries; none writes no [3] field
    std::vector<Bytes> extraElements;   // appended to the body as they are
    // Writes the body with only the first n of its elements (a truncated body); 0 keeps all.
    std::size_t keepElements = 0;
};

// TBSCertificate with the given signature AlgorithmIdentifier in its signature field.
Bytes certificateBody(const CertificateSpec& spec, const Bytes& signatureAlgorithm);

// SEQUENCE { body, algorithm, BIT STRING value }: the signed frame of certificates, attribute
// certificates and CRLs.
Bytes signedStructure(const Bytes& body, const Signature& signature);

// A certificate signed by issuerKey.
Bytes buildCertificate(const CertificateSpec& spec, const TestKey& issuerKey, const SignOptions& options = {});

} // namespace simcerts
