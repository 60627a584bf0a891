// Certificate extensions for the test-certificate builder: the frame of any extension entry
// with a raw value, and the values that the fixture chains need.
#pragma once

#include "sim/certs/Der.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simcerts::ext {

// Object identifiers used below.
inline constexpr const char* kKeyUsage = "2.5.29.15";
inline constexpr const char* kBasicConstraints = "2.5.29.19";
inline constexpr const char* kSubjectKeyIdentifier = "2.5.29.14";
inline constexpr const char* kAuthorityKeyIdentifier = "2.5.29.35";
inline constexpr const char* kCertificatePolicies = "2.5.29.32";
inline constexpr const char* kSubjectAltName = "2.5.29.17";
inline constexpr const char* kIssuerAltName = "2.5.29.18";
inline constexpr const char* kQcStatements = "1.3.6.1.5.5.7.1.3";
inline constexpr const char* kDateOfCertGen = "1.3.36.8.3.1";
inline constexpr const char* kValidityModel = "1.3.6.1.4.1.8301.3.5";
inline constexpr const char* kValidityModelChain = "1.3.6.1.4.1.8301.3.5.1";
inline constexpr const char* kValidityModelShell = "1.3.6.1.4.1.8301.3.5.2";
inline constexpr const char* kSigGPolicy = "1.3.36.8.1.1";
inline constexpr const char* kQcCompliance = "0.4.0.1862.1.1";
inline constexpr const char* kQcLimitValue = "0.4.0.1862.1.2";
inline constexpr const char* kQcRetentionPeriod = "0.4.0.1862.1.3";
inline constexpr const char* kQcSscd = "0.4.0.1862.1.4";
inline constexpr const char* kGermanAltNameOtherName = "0.2.262.1.10.3.0";

// KeyUsage bit positions.
enum KeyUsageBit {
    digitalSignature = 0,
    nonRepudiation = 1,
    keyEncipherment = 2,
    dataEncipherment = 3,
    keyAgreement = 4,
    keyCertSign = 5,
    cRLSign = 6,
    encipherOnly = 7,
    decipherOnly = 8,
};

// Extension ::= SEQUENCE { extnID, critical BOOLEAN (written only when true), extnValue }.
// The value is the encoded extension value that goes inside the OCTET STRING.
Bytes extension(std::string_view oid, const Bytes& value, bool critical = false);
// The same with the criticality written out even when false (BOOLEAN FALSE, not DER).
Bytes extensionWithCriticality(std::string_view oid, const Bytes& value, bool critical);

Bytes keyUsage(const std::vector<int>& bits, bool critical = true);
Bytes basicConstraints(bool ca, std::optional<int> pathLength = std::nullopt, bool critical = true);
Bytes subjectKeyIdentifier(const Bytes& keyId);
Bytes authorityKeyIdentifier(const Bytes& keyId);
// A policy per OID, without qualifiers.
Bytes certificatePolicies(const std::vector<std::string>& policyOids, bool critical = false);

// QCStatements: SEQUENCE OF QCStatement.
Bytes qcStatements(const std::vector<Bytes>& statements, bool critical = false);
// QCStatement ::= SEQUENCE { statementId, statementInfo OPTIONAL }.
Bytes qcStatement(std::string_view oid, const std::optional<Bytes>& info = std::nullopt);
// QcEuLimitValue with an alphabetic (PrintableString) or a numeric (INTEGER) currency.
Bytes qcLimitValue(std::string_view currency, long amount, long exponent);
Bytes qcLimitValue(int currencyNumber, long amount, long exponent);
Bytes qcRetentionPeriod(int years);

// DateOfCertGen: the GeneralizedTime text as given.
Bytes dateOfCertGen(std::string_view generalizedTime);
// ValidityModel ::= SEQUENCE { validityModelId OBJECT IDENTIFIER }.
Bytes validityModel(std::string_view modelOid);

Bytes subjectAltName(const std::vector<Bytes>& generalNames, bool critical = false);
Bytes issuerAltName(const std::vector<Bytes>& generalNames, bool critical = false);
// The German alternative-name form of the signature-card profiles: one otherName of type
// 0.2.262.1.10.3.0 per (attribute type, text) pair, whose value is a Name of one RDN holding
// that attribute as a T61String.
Bytes germanAltName(const std::vector<std::pair<std::string, std::string>>& attributes);
// The otherName general name of germanAltName for one attribute.
Bytes germanAltNameEntry(std::string_view attributeType, std::string_view text);

} // namespace simcerts::ext
