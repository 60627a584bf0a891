// Certificates for the certificate tests: fixtures of the generated set, certificates made on
// the fly with the test-certificate builder (signed by the fixture key "ca"), and their fields
// as the program's types.
#pragma once

#include "support/BuilderDer.h"

#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/NameBuilder.h"

#include <string>

inline simcerts::Bytes fixtureDer(const std::string& name)
{
    return simcerts::FixtureSet::generated().der(name);
}

inline std::string manifestValue(const std::string& fixture, const std::string& key)
{
    return simcerts::FixtureSet::generated().get(fixture)[key];
}

// A version 3 certificate "C=DE, O=Palvorin Test, CN=<commonName>" under the test CA, with the
// key of the fixture "ee" and no extensions; callers change the fields they need.
inline simcerts::CertificateSpec testCertificateSpec(const std::string& commonName)
{
    simcerts::CertificateSpec spec;
    spec.serial = {0x12, 0x34};
    spec.issuer = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", "Palvorin Test CA").der();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", commonName).der();
    spec.subjectPublicKeyInfo = simcerts::fixtureKey("ee").subjectPublicKeyInfo();
    return spec;
}

inline simcerts::Bytes signedByTestCa(const simcerts::CertificateSpec& spec)
{
    return simcerts::buildCertificate(spec, simcerts::fixtureKey("ca"));
}

// The encoding of a node as a ByteBuffer.
inline ByteBuffer encodingOf(const ASN1Object& node)
{
    ByteBuffer out;
    node.getData(out);
    return out;
}
