// The body of an X.509 certificate (what the issuer signs): version list, serial number in two
// texts, signature algorithm, issuer, validity, subject, key record and the decoded extensions.
// A plain record, copied deeply; CertParser::parseTBSCertificate fills it.
//
//     const TBSCertificate& tbs = cert.tbs;
//     isVersion3(tbs.versionNumbers);      // {2} for version 3, {0} for version 1
//     tbs.serialNumber;                    // "50010"
//     tbs.serialNumberHex;                 // "00 C3 5A"
//     if (tbs.extensions.keyUsage) ...
#pragma once

#include "x509/cert/AlgorithmIdentifier.h"
#include "x509/cert/Name.h"
#include "x509/cert/SubjectPublicKeyInfo.h"
#include "x509/cert/Validity.h"
#include "x509/extensions/Extensions.h"

#include <string>
#include <vector>

class TBSCertificate {
public:
    // Back to the state of a new body: every member empty, the extension container without
    // objects and without unrecognised entries.
    void reset();
    // Sets both serial texts at once.
    void setSerialNumber(std::string decimal, std::string hex);

    Extensions extensions;
    // The decoded INTEGERs of the [0] version field, or {0} for a body without one.
    std::vector<int> versionNumbers;
    AlgorithmIdentifier signature;
    Name issuer;
    Validity validity;
    Name subject;
    SubjectPublicKeyInfo subjectPublicKeyInfo;
    // The serial number as text (serialNumberText, x509/cert/CertParser.h): its signed decimal
    // number ("4660" for 12 34, "-1" for FF), "(nicht lesbar)" for one not in DER.
    std::string serialNumber;
    // The content octets as upper-case hex pairs separated by one blank, leading zero octets
    // kept ("00 C3 5A").
    std::string serialNumberHex;
};
