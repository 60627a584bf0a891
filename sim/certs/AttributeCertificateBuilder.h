// Attribute certificates for tests, in the layout the program reads:
// SEQUENCE { body, AlgorithmIdentifier, BIT STRING } whose body is
// version INTEGER (optional), holder ([0] IssuerSerial or [1] GeneralNames), issuer
// GeneralNames, signature, serialNumber, validity, attributes, issuerUniqueID (optional),
// extensions (optional). The holder and the issuer are written as the AttributeCertificateSpec
// gives them, so that malformed holders can be made too.
#pragma once

#include "sim/certs/CertificateBuilder.h"

#include <optional>
#include <string_view>
#include <vector>

namespace simcerts {

struct AttributeCertificateSpec {
    std::optional<long> version = 1;    // the INTEGER written first (1 = v2); none: no element
    Bytes holder;                       // the complete holder element
    Bytes issuer;                       // the complete issuer element
    Bytes serial{0x01};                 // content octets of the serialNumber INTEGER
    CertTime notBefore = CertTime::generalizedTime("20050101000000Z");
    CertTime notAfter = CertTime::generalizedTime("20301231235959Z");
    std::vector<Bytes> attributes;      // Attribute SEQUENCEs
    std::optional<Bytes> issuerUniqueId; // BIT STRING octets after the unused-bits octet
    std::vector<Bytes> extensions;      // Extension entries; none writes no extensions element
    // Writes the body with only the first n of its elements (a truncated body); 0 keeps all.
    std::size_t keepElements = 0;
};

Bytes attributeCertificateBody(const AttributeCertificateSpec& spec, const Bytes& signatureAlgorithm);
Bytes buildAttributeCertificate(const AttributeCertificateSpec& spec, const TestKey& issuerKey,
                                const SignOptions& options = {});

namespace ac {
// [0] { IssuerSerial } with IssuerSerial ::= SEQUENCE { GeneralNames { [4] issuerName },
// serial INTEGER (content octets as given) }: the holder form that names the holder's
// certificate by its issuer and serial number.
Bytes holderIssuerSerial(const Bytes& issuerName, const Bytes& serial);
// [1] { GeneralNames }.
Bytes holderNames(const std::vector<Bytes>& generalNames);
// GeneralNames { [4] name }: the issuer as general names.
Bytes issuerNames(const Bytes& name);
// Attribute ::= SEQUENCE { type, SET OF value }; the values in the order given.
Bytes attribute(std::string_view typeOid, const std::vector<Bytes>& values);
} // namespace ac

} // namespace simcerts
