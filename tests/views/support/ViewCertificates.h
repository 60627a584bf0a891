// Certificates and attribute certificates for the display-model tests, written by the
// test-certificate builder (sim/certs) and read by the program's parsers. Link with sim_certs.
//
//     simcerts::CertificateSpec spec = viewSpec();
//     spec.subject = simcerts::NameBuilder().add("CN", "Erika").der();
//     X509Certificate cert = parsedCertificate(spec);
#pragma once

#include "catalogs/ManageLanguage.h"
#include "sim/certs/AttributeCertificateBuilder.h"
#include "sim/certs/CertificateBuilder.h"
#include "sim/certs/ExtensionBuilder.h"
#include "sim/certs/FixtureKeys.h"
#include "sim/certs/NameBuilder.h"
#include "x509/cert/X509AttributeCertificate.h"
#include "x509/cert/X509Certificate.h"
#include "x509/cert/support/BuilderDer.h"

#include <gtest/gtest.h>

#include <string>

// Loads the German catalog once per suite: the models take every text from it.
class GermanViewsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};

// A version-3 certificate of the main chain's end-entity key, issued under a small key so that
// its signature is 64 octets.
inline simcerts::CertificateSpec viewSpec()
{
    simcerts::CertificateSpec spec;
    spec.serial = {0x10, 0x03};
    spec.issuer = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", "View CA").der();
    spec.subject = simcerts::NameBuilder().add("C", "DE").add("O", "Palvorin Test").add("CN", "Erika").der();
    spec.subjectPublicKeyInfo = fixtureKeyInfo("ee");
    return spec;
}

inline X509Certificate parsedCertificate(const simcerts::Bytes& der)
{
    X509Certificate cert;
    EXPECT_TRUE(cert.parse(toBuffer(der), false));
    return cert;
}

inline X509Certificate parsedCertificate(const simcerts::CertificateSpec& spec)
{
    return parsedCertificate(simcerts::buildCertificate(spec, simcerts::fixtureKey("rsa512")));
}

inline X509Certificate fixtureCertificate(const std::string& name)
{
    return parsedCertificate(simcerts::FixtureSet::generated().der(name));
}

inline X509AttributeCertificate parsedAttributeCertificate(const simcerts::Bytes& der)
{
    X509AttributeCertificate acert;
    EXPECT_TRUE(acert.parse(ByteVec(toBuffer(der))));
    return acert;
}
