// The extended key-usage extension ("2 5 29 37"): seven flags for the purposes the system knows
// and every other purpose identifier in the order of the value.
#pragma once

#include "asn1/ObjectIdentifier.h"
#include "x509/extensions/Extension.h"

#include <vector>

class ExtKeyUsage : public Extension {
public:
    // Frame with "ExtKeyUsage" and "2 5 29 37"; then the value is decoded.
    bool init(const ASN1Object& entry);
    // Empties `otherUsages` and sets the flags of the purposes found (never clears one). Throws
    // "Keine SEQ!" for a value that is no SEQUENCE and "Kein OID!" for a purpose that is no
    // OBJECT IDENTIFIER.
    bool setExtnValue(const ASN1Object& value) override;

    bool timeStamping = false;      // "1 3 6 1 5 5 7 3 8"
    bool directoryService = false;  // "1 3 36 8 2 1"
    bool serverAuth = false;        // "1 3 6 1 5 5 7 3 1"
    bool clientAuth = false;        // "1 3 6 1 5 5 7 3 2"
    bool codeSigning = false;       // "1 3 6 1 5 5 7 3 3"
    bool emailProtection = false;   // "1 3 6 1 5 5 7 3 4"
    bool ocspSigning = false;       // "1 3 6 1 5 5 7 3 9"
    std::vector<ObjectIdentifier> otherUsages;
};
