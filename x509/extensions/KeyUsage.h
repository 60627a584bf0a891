// The key-usage extension ("2 5 29 15"): nine flags, bits 0 to 8 of the BIT STRING, and the
// four questions the certificate store asks of them.
#pragma once

#include "x509/extensions/Extension.h"

class KeyUsage : public Extension {
public:
    // Frame with "KeyUsage" and "2 5 29 15"; then the nine flags and `available` are
    // cleared and the value decoded.
    bool init(const ASN1Object& entry);
    // The value must be a BIT STRING in DER (Extension::parseDerValue; "Kein Bitstring"); it
    // is kept in `bitString` (also when it is none). Flag i is set when the decoded bit text has a character i and that is "1";
    // missing trailing bits leave their flags false, bits after the ninth are not kept.
    bool setExtnValue(const ASN1Object& value) override;

    // Each is false for an object that is not available.
    // digitalSignature or nonRepudiation.
    bool isSignatureKey() const;
    // encipherOnly, keyEncipherment or dataEncipherment.
    bool isEncryptionKey() const;
    // decipherOnly, keyEncipherment or dataEncipherment.
    bool isDecryptionKey() const;
    // keyCertSign.
    bool isKeyCertSign() const;

    bool digitalSignature = false;
    bool nonRepudiation = false;
    bool keyEncipherment = false;
    bool dataEncipherment = false;
    bool keyAgreement = false;
    bool keyCertSign = false;
    bool cRLSign = false;
    bool encipherOnly = false;
    bool decipherOnly = false;
    ASN1Object bitString;

private:
    void clearFlags();
};
