// The display model of one certificate: its fields as line lists, its extensions as display
// blocks and a label, all finished wide texts, filled once by init and then only read.
//
//     CertificateGUIInterfaceZAN model;
//     model.init(cert);                        // a certificate that failed to parse stays empty
//     model.getSubjectLines();                 // "Land             : DE ", ...
//     model.getExtensions().block(CertExtensionsZAN::KEY_USAGE);
//     model.getLabel();                        // the subject's CN, else its O
//
// The viewer shows each line list under its heading (`headingKey`). The model keeps its own
// copy of the certificate, so it does not depend on the caller's object.
#pragma once

#include "views/CertExtensionsZAN.h"
#include "views/DisplayLines.h"
#include "x509/cert/X509Certificate.h"

#include <string>

class AttributeCertificateGUIInterfaceZAN;

class CertificateGUIInterfaceZAN {
public:
    // The nine line lists, as named by headingKey.
    enum Content {
        SIGNATURE = 0,
        SIGNATURE_ALGORITHM,
        VERSION,
        SERIAL_NUMBER,
        TBS_SIGNATURE_ALGORITHM,
        ISSUER,
        VALIDITY,
        SUBJECT,
        PUBLIC_KEY,
        CONTENT_COUNT
    };

    // The certificate-catalog key of the heading under which the viewer shows a line list;
    // -1 for a number outside the nine.
    static int headingKey(int content);

    CertificateGUIInterfaceZAN() = default;

    // Fills the model from the certificate (see the line lists below). A certificate whose
    // parse failed leaves it empty. Always true. Meant to be called once per model: the
    // unrecognised extensions of an earlier fill stay.
    bool init(const X509Certificate& cert);
    // Empties the nine line lists and resets the extension blocks.
    void clear();

    // The line list of a content number; an empty list for a number outside the nine.
    const DisplayLines& lines(int content) const;

    // "Zertifikatssignatur des Ausstellers:", an empty line, then the signature value in lines
    // of 16 hex octets (without the BIT STRING's leading unused-bits octet when that is 0).
    const DisplayLines& getSignatureLines() const { return signatureLines; }
    // The outer signature algorithm; a parameter line only when it has parameters.
    const DisplayLines& getSignatureAlgorithmLines() const { return signatureAlgorithmLines; }
    // "X.509v" and the version, per version number of the body.
    const DisplayLines& getVersionLines() const { return versionLines; }
    // "dezimal: " and "hexadezimal: " with the serial number.
    const DisplayLines& getSerialNumberLines() const { return serialNumberLines; }
    // The body's signature algorithm and always a parameter line (empty without parameters).
    const DisplayLines& getTbsSignatureAlgorithmLines() const { return tbsSignatureAlgorithmLines; }
    // One line per issuer attribute, labels padded; "keine Angaben" for an empty name.
    const DisplayLines& getIssuerLines() const { return issuerLines; }
    // "Gültig von: " and "Gültig bis: " with the dates.
    const DisplayLines& getValidityLines() const { return validityLines; }
    // One line per subject attribute, labels padded; "keine Angaben" for an empty name.
    const DisplayLines& getSubjectLines() const { return subjectLines; }
    // The RSA or elliptic-curve key; nothing for a key of any other kind.
    const DisplayLines& getPublicKeyLines() const { return publicKeyLines; }
    const CertExtensionsZAN& getExtensions() const { return extensions; }
    const X509Certificate& getCertificate() const { return certificate; }
    // The value of the last subject CN with the blank that follows it on its line, else the
    // subject's short label (CN, else O).
    const std::wstring& getLabel() const { return label; }

private:
    friend class AttributeCertificateGUIInterfaceZAN;

    void setSignature();
    void setSignatureAlgorithm();
    void setVersion();
    void setSerialNumber();
    void setTbsSignatureAlgorithm();
    void setIssuer();
    void setValidity();
    void setSubject();
    void setPublicKey();

    DisplayLines signatureLines;
    DisplayLines signatureAlgorithmLines;
    DisplayLines versionLines;
    DisplayLines serialNumberLines;
    DisplayLines tbsSignatureAlgorithmLines;
    DisplayLines issuerLines;
    DisplayLines validityLines;
    DisplayLines subjectLines;
    DisplayLines publicKeyLines;
    CertExtensionsZAN extensions;
    X509Certificate certificate;
    std::wstring label;
};
