// Certificates and attribute certificates of the test-certificate builder as the store takes
// them, and a test base that gives every case a new, empty certificate store.
//
//     class MyTest : public StoreTest {};
//     TEST_F(MyTest, ...) { manager()->addCert(fixtureCert("ca"), entry); store().cacheCerts ... }
#pragma once

#include "x509/cert/support/BuilderDer.h"
#include "x509/store/X509Manager.h"

#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/CertificateView.h"
#include "sim/certs/DerNode.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/FixtureSet.h"
#include "sim/certs/NameBuilder.h"
#include "sim/certs/SignatureBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline simcerts::Bytes fixtureBytes(const std::string& name) { return simcerts::FixtureSet::generated().der(name); }

// The decimal serial text the manifest gives for a fixture.
inline std::string manifestSerial(const std::string& name)
{
    return simcerts::FixtureSet::generated().get(name)["serial"];
}

// A parsed certificate of the bytes, not registered.
inline X509Certificate certificateOf(const simcerts::Bytes& der)
{
    X509Certificate cert;
    EXPECT_TRUE(cert.parse(toBuffer(der), false));
    return cert;
}

inline X509Certificate fixtureCert(const std::string& name) { return certificateOf(fixtureBytes(name)); }

inline X509AttributeCertificate fixtureAttrCert(const std::string& name)
{
    X509AttributeCertificate acert;
    EXPECT_TRUE(acert.parse(toBuffer(fixtureBytes(name))));
    return acert;
}

// The subject Name element of a fixture.
inline simcerts::Bytes subjectOf(const std::string& fixture)
{
    return simcerts::CertificateView(fixtureBytes(fixture)).subject().bytes();
}

// BasicConstraints cA TRUE and KeyUsage keyCertSign and cRLSign.
inline std::vector<simcerts::Bytes> caExtensions()
{
    return {simcerts::ext::basicConstraints(true),
            simcerts::ext::keyUsage({simcerts::ext::keyCertSign, simcerts::ext::cRLSign})};
}

inline simcerts::Bytes testName(const std::string& commonName)
{
    return simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", commonName).der();
}

// A version 3 certificate of the fixture key "ee" for `subject`, issued under `issuer` (signed
// with the fixture key "ca"), serial 12 34, with the extensions given.
inline simcerts::CertificateSpec certificateSpec(const simcerts::Bytes& issuer, const simcerts::Bytes& subject,
                                                 std::vector<simcerts::Bytes> extensions = {})
{
    simcerts::CertificateSpec spec;
    spec.serial = {0x12, 0x34};
    spec.issuer = issuer;
    spec.subject = subject;
    spec.subjectPublicKeyInfo = simcerts::fixtureKey("ee").subjectPublicKeyInfo();
    spec.extensions = std::move(extensions);
    return spec;
}

inline X509Certificate certificateOf(const simcerts::CertificateSpec& spec)
{
    return certificateOf(simcerts::buildCertificate(spec, simcerts::fixtureKey("ca")));
}

// The certificate of a version 3 `spec` with its serial-number element written as the octets
// given (any identifier, length octets or form: the builder writes the serial's content octets
// only), signed with the fixture key `signer`.
inline simcerts::Bytes withSerialElement(const simcerts::CertificateSpec& spec, const simcerts::Bytes& serial,
                                         const std::string& signer = "ca")
{
    const simcerts::TestKey key = simcerts::fixtureKey(signer);
    const simcerts::DerNode written = simcerts::DerNode::parse(simcerts::certificateBody(spec, simcerts::signatureAlgorithm(key)));
    std::vector<simcerts::Bytes> elements;
    for (const simcerts::DerNode& element : written.elements())
        elements.push_back(element.bytes());
    elements.at(1) = serial;  // after the version field
    const simcerts::Bytes body = simcerts::der::sequence(elements);
    return simcerts::signedStructure(body, simcerts::sign(key, body));
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { emptyStore(); }
    // Replaces the store by a new, empty one (what every case starts with).
    void emptyStore()
    {
        X509Manager::getInstance()->release();
        mgr = X509Manager::getInstance();
    }
    void TearDown() override { X509Manager::getInstance()->release(); }

    X509Manager* manager() { return mgr; }
    CertificateStore& store() { return mgr->getStore(); }

private:
    X509Manager* mgr = nullptr;
};
