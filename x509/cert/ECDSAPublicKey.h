// The elliptic-curve key of a certificate body, on one of the 27 named curves of ANSI X9.62:
// the curve's number, the DER octets of the whole SubjectPublicKeyInfo and the key size in
// bits. A plain record, copied member by member.
//
//     ECDSAPublicKey key;
//     if (!key.initializeBy(spki))        // the reason is in the thread's error chain
//         ...
//     key.getCurveName();                 // L"prime256v1" for curve 26
#pragma once

#include "foundation/core/ByteBuffer.h"
#include "foundation/core/UniString.h"

class ASN1Object;

class ECDSAPublicKey {
public:
    // The number of named curves; curves are numbered 0 .. CURVE_COUNT - 1.
    static constexpr int CURVE_COUNT = 27;

    // Reads SEQUENCE { SEQUENCE { algorithm, namedCurve OBJECT IDENTIFIER }, BIT STRING }.
    // A wrong shape or a curve outside the table gives false, with the reason as a new error
    // chain, and leaves the record as it was. Otherwise curve and publicKeyInfo are set and
    // keySize is what the key wrapper reports: 0 for a key it cannot import (only prime-field
    // curves are imported), which is no failure. The algorithm identifier is not examined.
    bool initializeBy(const ASN1Object& subjectPublicKeyInfo);

    // The curve's name from the table; empty for a number outside it.
    UniString getCurveName() const;
    // The number of the curve with this OID text ("1 2 840 10045 3 1 7"), or -1.
    static int findCurve(const std::string& oidText);

    int curve = -1;
    ByteBuffer publicKeyInfo;  // DER of the whole SubjectPublicKeyInfo
    int keySize = 0;           // bits
};
