// Pkcs15::ODF: the object directory file (EF(ODF), 50 31) of a PKCS#15 application: which
// directory files the application has.
//
//     PKCS15Objects ::= CHOICE { privateKeys [0], publicKeys [1], trustedPublicKeys [2],
//         secretKeys [3], certificates [4], trustedCertificates [5],
//         usefulCertificates [6], dataObjects [7], authObjects [8], ... }
//
// Each record is one of the choices around a PathOrObjects value. Private keys, certificates
// (any number of entries), trusted certificates and authentication objects are kept, every
// other kind is ignored; a later private-key, trusted-certificate or authentication entry
// replaces an earlier one. The entries read their files through the application's file
// reader and keep their sets once read.
#pragma once

#include "cards/pkcs15/ObjectSets.h"
#include "cards/pkcs15/PathOrObjects.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <vector>

class ASN1Object;

namespace Pkcs15 {

class ApplicationFileReader;

class ODF : public RPData {
public:
    // `fileReader` is the application's; not owned.
    explicit ODF(ApplicationFileReader* fileReader) : fileReader(fileReader) {}

    // Reads and walks EF(ODF). A record that is not context-specific ("Context specific
    // tag(2) expected, %d found") or an entry without a path ends the reading with false;
    // the entries read up to then stay.
    bool read(TraceContext* caller);

    // The directory's set ("no private keys directory", "no truestedCertificates directory",
    // "no authenticated objects directory" without an entry).
    bool enumPrivateKeys(TraceContext* caller, RP<PrivateKeySet>& out);
    bool enumTrustedCertificates(TraceContext* caller, RP<CertificateSet>& out);
    bool enumAuthObjects(TraceContext* caller, RP<AuthObjectSet>& out);
    // The objects of every certificate directory that could be read, in ODF order, in one set
    // of their own; an unreadable directory is skipped ("no certificates directory", "no valid
    // certificateset" when none is left). A set already in `out` is appended to.
    bool enumCertificates(TraceContext* caller, RP<CertificateSet>& out);

    RP<PrivateKeys> privateKeys;
    std::vector<RP<Certificates>> certificates;
    RP<Certificates> trustedCertificates;
    RP<AuthObjects> authObjects;

private:
    // One context-specific record: the entry of its kind, or nothing for another kind.
    bool addEntry(TraceContext* ctx, const ASN1Object& record);

    ApplicationFileReader* fileReader;  // not owned: the application's
};

}  // namespace Pkcs15
