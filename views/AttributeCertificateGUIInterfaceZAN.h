// The display model of one attribute certificate: the line lists, extension blocks and label of
// the certificate model (CertificateGUIInterfaceZAN), filled from the attribute certificate,
// plus one name and one line list per attribute.
//
//     AttributeCertificateGUIInterfaceZAN model;
//     model.init(acert);
//     model.getBase().getSubjectLines();        // the holder
//     model.getAttributeNames()[0];             // "Role"
//     model.getAttributeLines()[0];             // that attribute's display lines
//
// Against the certificate model: the subject lines hold the holder, the issuer lines the
// issuer's general names, the serial number has only its decimal line, the body's signature
// algorithm repeats the outer one, and there are no public-key lines and no certificate copy.
#pragma once

#include "views/CertificateGUIInterfaceZAN.h"
#include "views/DisplayLines.h"
#include "x509/cert/X509AttributeCertificate.h"

#include <string>
#include <vector>

class AttributeCertificateGUIInterfaceZAN {
public:
    AttributeCertificateGUIInterfaceZAN() = default;

    // Fills the model from the attribute certificate as far as its parts go; there is no
    // validity test. Meant to be called once per model. Always true.
    bool init(const X509AttributeCertificate& acert);

    const CertificateGUIInterfaceZAN& getBase() const { return base; }
    // The display name of each attribute's type (its OID text when the catalog has none).
    const std::vector<std::wstring>& getAttributeNames() const { return attributeNames; }
    // The display lines of each attribute, parallel to the names.
    const std::vector<DisplayLines>& getAttributeLines() const { return attributeLines; }
    const X509AttributeCertificate& getAttributeCertificate() const { return attributeCertificate; }

private:
    void setSignature();
    void setSignatureAlgorithm();
    void setVersion();
    void setSerialNumber();
    void setTbsSignatureAlgorithm();
    void setIssuer();
    void setValidity();
    void setHolder();
    void setAttributes();

    CertificateGUIInterfaceZAN base;
    std::vector<DisplayLines> attributeLines;
    std::vector<std::wstring> attributeNames;
    X509AttributeCertificate attributeCertificate;
};

// The hex text of a signature given as a text of bits ("1" a set bit, any other character a
// clear one): two upper-case hex digits per group of 8, separated by single blanks. A text of
// exactly 1032 bits loses its first 8 (the 128-octet signature of a 1024-bit key behind its
// leading octet). Bits after the last whole group of 8 are not shown.
std::string bitTextToHex(const std::string& bits);
