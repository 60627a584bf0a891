// Attribute certificates for the parser tests, written by the test-certificate builder: the
// fixture set's files, and variants of one common form for the cases no fixture covers.
//
//     AttributeCertificateSpec spec = acder::commonSpec();
//     spec.version = 0;
//     X509AttributeCertificate acert;
//     acert.parse(acder::encode(spec));
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "sim/certs/AttributeCertificateBuilder.h"
#include "sim/certs/AttributeValues.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/FixtureSet.h"
#include "sim/certs/NameBuilder.h"
#include "x509/cert/support/BuilderDer.h"

#include <string>

namespace acder {

using simcerts::AttributeCertificateSpec;
using simcerts::Bytes;
namespace der = simcerts::der;

inline Bytes testName(const char* commonName)
{
    return simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", commonName).der();
}

inline Bytes sha256WithRsa() { return der::sequence({der::oid("1.2.840.113549.1.1.11"), der::null()}); }

// Version 2, a [0] holder naming serial 12 34 under "Holder CA", issuer "AC Issuer", validity
// 2005 to 2030, one restriction attribute.
inline AttributeCertificateSpec commonSpec()
{
    AttributeCertificateSpec spec;
    spec.holder = simcerts::ac::holderIssuerSerial(testName("Holder CA"), Bytes{0x12, 0x34});
    spec.issuer = simcerts::ac::issuerNames(testName("AC Issuer"));
    spec.attributes = {simcerts::ac::attribute(simcerts::attr::kRestriction, {simcerts::attr::restriction("Test")})};
    return spec;
}

// SEQUENCE { body, sha256WithRSAEncryption, signature }; the parser does not check the
// signature, so a fixed BIT STRING stands in for it.
inline Bytes encodeBytes(const AttributeCertificateSpec& spec, const Bytes& signature = der::bitString({0x5A, 0xA5}))
{
    return der::sequence({simcerts::attributeCertificateBody(spec, sha256WithRsa()), sha256WithRsa(), signature});
}

inline ByteBuffer encode(const AttributeCertificateSpec& spec) { return toBuffer(encodeBytes(spec)); }

inline ByteBuffer fixture(const std::string& name)
{
    return toBuffer(simcerts::FixtureSet::generated().der(name));
}

inline std::string manifest(const std::string& name, const std::string& key)
{
    return simcerts::FixtureSet::generated().get(name)[key];
}

} // namespace acder
