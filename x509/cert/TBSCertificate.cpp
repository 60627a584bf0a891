#include "x509/cert/TBSCertificate.h"

#include <utility>

void TBSCertificate::reset()
{
    serialNumber.clear();
    serialNumberHex.clear();
    validity.clear();
    issuer.attributes.clear();
    issuer.node.clear();
    subject.attributes.clear();
    subject.node.clear();
    extensions.unknownExtensions.clear();
    extensions.clear();
    // A failed parse must not show values of the certificate read before it.
    versionNumbers.clear();
    signature.reset();
    subjectPublicKeyInfo = SubjectPublicKeyInfo();
}

void TBSCertificate::setSerialNumber(std::string decimal, std::string hex)
{
    serialNumber = std::move(decimal);
    serialNumberHex = std::move(hex);
}
