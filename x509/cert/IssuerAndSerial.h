// The IssuerSerial structure of attribute certificates: issuer general names, serial number
// and an optional issuer unique id.
//
//     IssuerAndSerial holder;
//     if (!holder.parse(ctx, *element[0]))   // its message is in ctx
//         return false;
//     ... holder.issuer.names ... holder.getSerialNumber() ...
#pragma once

#include "asn1/ASN1Object.h"
#include "foundation/core/ContextCpp.h"
#include "x509/cert/GeneralName.h"

#include <string>
#include <vector>

class IssuerAndSerial {
public:
    IssuerAndSerial() { clear(); }
    ~IssuerAndSerial() { clear(); }
    IssuerAndSerial(const IssuerAndSerial&) = default;
    IssuerAndSerial& operator=(const IssuerAndSerial&) = default;

    // Fills the record from SEQUENCE { issuer GeneralNames, serial INTEGER, issuerUID
    // OPTIONAL }. Failures give false with one message in the caller's scope:
    // "IssuerAndSerial Object keine SEQUENCE.", "IssuerAndSerial hat falsche Anzahl von
    // Childs.", "SerialNumber kein INTEGER." or "GeneralNames konnten nicht geparst werden."
    // (the issuer names read so far stay; serial and unique id keep their earlier values).
    // OtherNameError from the issuer list passes through; nothing else is thrown.
    bool parse(TraceContext* caller, const ASN1Object& source);
    // "Aussteller", the issuer's lines, "Seriennummer" and the serial number.
    void getText(std::vector<std::wstring>& lines) const;
    std::string getSerialNumber() const { return serialNumber; }
    // Empties the issuer list and both texts and clears hasIssuerUID; the issuer's
    // `available` flag and `node` are left as they are.
    void clear();

    GeneralNames issuer;
    std::string serialNumber;   // serialNumberText (x509/cert/CertParser.h): signed decimal, or "(nicht lesbar)"
    bool hasIssuerUID = false;
    std::string issuerUID;      // the decoded third element (bits as 0 and 1)
    ASN1Object node;            // a fresh parse of the whole node after a successful parse
};
